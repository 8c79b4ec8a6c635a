/*
 * Computes a case-control power table from nine argument strings: a reference file of 0/1 alleles,
 * tag and causal files whose lines begin with a reference line number, an N file of study sizes,
 * then prevalence, threshold, window size, sampling count and seed. Each input file is checked in
 * its own pass, then indices and study sizes are read in a second pass, and the sampled causal
 * lines are drawn and sorted. Each sample then reads forward through three streams, slides a ring
 * of W tag rows, builds their correlation matrix, factors it into correlated noise, and counts
 * detections per relative-risk set and study size. The table is printed into memory, and every
 * refusal is a runtime_error prefixed "plain run: ".
 */
#include "plain_run.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "cholesky.h"
#include "normal_quantile.h"
#include "random_stream.h"

namespace {

// fgets with kLineLimit stores at most 19,999,999 characters plus the NUL, so the buffer has a
// byte to spare; a longer line comes back in several pieces, each treated as a line of its own.
constexpr size_t kLineBytes = 20000001;
constexpr int kLineLimit = 20000000;
// A carriage return is not a delimiter, so "1\r" is one token whose first character is '1'.
const char* const kDelimiters = " \t\n";

[[noreturn]] void refuse(const std::string& why) { throw std::runtime_error("plain run: " + why); }

// A FILE* that closes itself: the program leaves its streams to the process end, but one test
// process runs many plain runs.
struct File {
  // The constructor throws when the file cannot be opened, so a File in hand always holds an open
  // stream; copying is deleted so each stream is closed exactly once.
  explicit File(const char* path) : stream(std::fopen(path, "r")) {
    if (stream == nullptr) refuse(std::string("cannot read ") + path);
  }
  ~File() { std::fclose(stream); }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  FILE* stream;
};

// The first token of the text in `line` when it is a data line, else nullptr. strtok then stands
// right after that token.
char* data_line_token(char* line) {
  // strtok writes NULs into `line` and keeps its position in hidden state, so callers continue
  // with strtok(nullptr, ...) before the next fgets overwrites the buffer; a blank line or one
  // whose first token starts with '#' is not data.
  char* token = std::strtok(line, kDelimiters);
  if (token == nullptr || token[0] == '#') return nullptr;
  return token;
}

// Returns K, the token count of the first data line, and refuses any later line of another count;
// "0 1 1" gives 3. Only tokens after the first have their leading character checked.
int check_reference_file(const char* path, char* line) {
  File file(path);
  int haplotypes = 0;
  int data_lines = 0;
  while (std::fgets(line, kLineLimit, file.stream) != nullptr) {
    if (data_line_token(line) == nullptr) continue;
    int tokens = 1;
    while (char* token = std::strtok(nullptr, kDelimiters)) {
      if (token[0] != '0' && token[0] != '1') refuse("an allele that is neither 0 nor 1");
      ++tokens;
    }
    if (data_lines == 0) {
      haplotypes = tokens;
    } else if (tokens != haplotypes) {
      refuse("reference lines of different lengths");
    }
    ++data_lines;
  }
  if (data_lines == 0) refuse("empty reference file");
  return haplotypes;
}

int count_data_lines(const char* path, char* line) {
  File file(path);
  int count = 0;
  while (std::fgets(line, kLineLimit, file.stream) != nullptr) {
    if (data_line_token(line) != nullptr) ++count;
  }
  if (count == 0) refuse(std::string("no data line in ") + path);
  return count;
}

// Gives C and R.
void check_causal_file(const char* path, char* line, int& causal_lines, int& rr_sets) {
  File file(path);
  causal_lines = 0;
  rr_sets = -1;
  while (std::fgets(line, kLineLimit, file.stream) != nullptr) {
    if (data_line_token(line) == nullptr) continue;
    int tokens = 1;
    while (std::strtok(nullptr, kDelimiters) != nullptr) ++tokens;
    ++causal_lines;
    if (rr_sets < 0) {
      rr_sets = tokens - 1;
    } else if (tokens - 1 != rr_sets) {
      refuse("causal lines with different numbers of relative risks");
    }
  }
  if (causal_lines == 0 || rr_sets < 1) refuse("no relative risks");
}

// Every data line must hold exactly two tokens, controls then cases, which lets read_study_sizes
// take the second token without checking it.
int check_n_file(const char* path, char* line) {
  File file(path);
  int study_sizes = 0;
  while (std::fgets(line, kLineLimit, file.stream) != nullptr) {
    if (data_line_token(line) == nullptr) continue;
    ++study_sizes;
    int tokens = 1;
    while (std::strtok(nullptr, kDelimiters) != nullptr) ++tokens;
    if (tokens != 2) refuse("an N line without exactly two columns");
  }
  if (study_sizes == 0) refuse("empty N file");
  return study_sizes;
}

// The first token of each of the first `count` data lines, by atoi, minus 1.
void read_indices(const char* path, char* line, int count, int* index) {
  File file(path);
  for (int i = 0; i < count; ++i) {
    char* token = nullptr;
    while (token == nullptr) {
      if (std::fgets(line, kLineLimit, file.stream) == nullptr) refuse("file shorter than counted");
      token = data_line_token(line);
    }
    index[i] = std::atoi(token) - 1;
  }
}

void read_study_sizes(const char* path, char* line, int count, int* controls, int* cases) {
  File file(path);
  for (int i = 0; i < count; ++i) {
    char* token = nullptr;
    while (token == nullptr) {
      if (std::fgets(line, kLineLimit, file.stream) == nullptr) refuse("N file shorter than counted");
      token = data_line_token(line);
    }
    controls[i] = std::atoi(token);
    cases[i] = std::atoi(std::strtok(nullptr, kDelimiters));
  }
}

// Compares rather than subtracts, so extreme values cannot overflow into a wrong sign.
int compare_int(const void* a, const void* b) {
  const int x = *static_cast<const int*>(a);
  const int y = *static_cast<const int*>(b);
  if (x > y) return 1;
  if (x < y) return -1;
  return 0;
}

// v / (2^31 / C) maps a rand() value below 2^31 into 0..C-1: with C = 4 the scale is 536870912 and
// v = 1,000,000,000 gives 1. Sorting puts the samples in ascending order, which the forward
// readers need, and a line can be drawn more than once.
void draw_samples(int causal_lines, int samplings, int* samples) {
  const double scale = 2147483648.0 / static_cast<double>(causal_lines);
  for (int i = 0; i < samplings; ++i) {
    const int v = std::rand();
    samples[i] = static_cast<int>(static_cast<double>(v) / scale);
  }
  std::qsort(samples, static_cast<size_t>(samplings), sizeof(int), compare_int);
}

// A read-only stream with the ordinal of the next data line it will deliver.
struct ForwardReader {
  explicit ForwardReader(const char* path) : file(path) {}

  // Reads up to the data line numbered `target` and hands its first token to `parse`, with strtok
  // standing after it. A target below the next ordinal reads nothing.
  template <typename Parse>
  void advance(int target, char* line, Parse parse) {
    // For a repeated target nothing is read or parsed, so the buffers the previous call filled are
    // used again.
    if (target < next_ordinal) return;
    for (;;) {
      if (std::fgets(line, kLineLimit, file.stream) == nullptr) refuse("forward read past the end");
      char* first = data_line_token(line);
      if (first == nullptr) continue;
      // Ordinals count data lines from 0 and skip comment and blank lines.
      if (next_ordinal == target) parse(first);
      ++next_ordinal;
      if (next_ordinal > target) return;
    }
  }

  File file;
  int next_ordinal = 0;
};

// The first character of every token of a reference line, one byte per haplotype.
void parse_row(char* first, char* row, int haplotypes) {
  // Keeps only each token's first character and requires exactly K tokens.
  row[0] = first[0];
  int m = 1;
  while (char* token = std::strtok(nullptr, kDelimiters)) {
    if (m == haplotypes) refuse("reference line longer than K");
    row[m++] = token[0];
  }
  if (m != haplotypes) refuse("reference line shorter than K");
}

int count_ones(const char* row, int haplotypes) {
  int count = 0;
  for (int k = 0; k < haplotypes; ++k) {
    if (row[k] == '1') ++count;
  }
  return count;
}

int count_joint_ones(const char* a, const char* b, int haplotypes) {
  int count = 0;
  for (int k = 0; k < haplotypes; ++k) {
    if (a[k] == '1' && b[k] == '1') ++count;
  }
  return count;
}

}  // namespace

PlainOutput plain_power_table(const std::vector<std::string>& arguments) {
  if (arguments.size() != 9) refuse("nine arguments are needed");
  PlainOutput output;
  const char* reference_path = arguments[0].c_str();
  const char* tag_path = arguments[1].c_str();
  const char* causal_path = arguments[2].c_str();
  const char* n_path = arguments[3].c_str();
  // atof and atoi give 0 for text they cannot read, which the two checks below then refuse for the
  // window size and the sampling count.
  const double prevalence = std::atof(arguments[4].c_str());
  const double threshold = std::atof(arguments[5].c_str());
  int window = std::atoi(arguments[6].c_str());
  const int samplings = std::atoi(arguments[7].c_str());
  const int seed = std::atoi(arguments[8].c_str());
  if (window < 1) refuse("window size below 1");
  if (samplings < 1) refuse("no samplings");

  // Two generators from one seed: RandomStream gives the Gaussian deviates and rand() draws the
  // samples.
  RandomStream random_stream(static_cast<uint32_t>(seed));
  std::srand(static_cast<unsigned>(seed));
  const double half_threshold = threshold * 0.5;
  // Two-sided critical value -Φ⁻¹(threshold/2); a threshold of 0.05 gives about 1.959964.
  const double critical_value = 0.0 - inverse_normal_cdf(half_threshold);
  // One buffer serves every pass and every stream, so parsed tokens must be used before the next
  // read.
  std::vector<char> line_storage(kLineBytes);
  char* line = line_storage.data();

  const int haplotypes = check_reference_file(reference_path, line);
  const int tags = count_data_lines(tag_path, line);
  // A window wider than the tag count is cut down to it, and the warning goes to the returned
  // error text.
  if (tags < window) {
    char warning[128];
    std::snprintf(warning, sizeof warning,
                  "Since window size is larger than # of tags, we set window size = # of tags = %d\n", tags);
    output.err = warning;
    window = tags;
  }
  const int w = window;
  // h is the half-width used to centre the window: w = 5 gives h = 2.
  const int h = w / 2;
  int causal_lines = 0;
  int rr_sets = 0;
  check_causal_file(causal_path, line, causal_lines, rr_sets);
  const int study_sizes = check_n_file(n_path, line);

  // W rows of K bytes; tag ordinal p lives in slot p % W, so loading a new tag overwrites the
  // oldest.
  std::vector<char> tag_ring(static_cast<size_t>(haplotypes) * w);
  std::vector<char> causal_row(static_cast<size_t>(haplotypes));
  std::vector<int> tag_index(static_cast<size_t>(tags));
  std::vector<int> causal_index(static_cast<size_t>(causal_lines));
  std::vector<int> samples(static_cast<size_t>(samplings));
  std::vector<int> allele_count(static_cast<size_t>(w));
  std::vector<double> causal_tag_r(static_cast<size_t>(w));
  std::vector<double> deviates(static_cast<size_t>(w));
  std::vector<double> tag_noise(static_cast<size_t>(w));
  std::vector<int> controls(static_cast<size_t>(study_sizes));
  std::vector<int> cases(static_cast<size_t>(study_sizes));
  std::vector<double> relative_risk(static_cast<size_t>(rr_sets));
  // Column-major W×W; only the diagonal and the part below it are written, and after
  // cholesky_lower the same storage is read as the lower factor.
  std::vector<double> ld_matrix(static_cast<size_t>(w) * w, 0.0);
  std::vector<std::vector<int>> hit_counters(static_cast<size_t>(rr_sets), std::vector<int>(study_sizes));

  read_indices(tag_path, line, tags, tag_index.data());
  read_indices(causal_path, line, causal_lines, causal_index.data());
  read_study_sizes(n_path, line, study_sizes, controls.data(), cases.data());
  draw_samples(causal_lines, samplings, samples.data());

  // Separate readers for tag and causal rows, so each keeps its own position in the same reference
  // file.
  ForwardReader reference_stream_causal(reference_path);
  ForwardReader reference_stream_tags(reference_path);
  ForwardReader causal_stream(causal_path);

  for (int m = 0; m < rr_sets; ++m) {
    for (int k = 0; k < study_sizes; ++k) hit_counters[m][k] = 0;
  }

  auto load_tag_row = [&](int p) {
    char* row = tag_ring.data() + static_cast<size_t>(p % w) * haplotypes;
    reference_stream_tags.advance(tag_index[p], line, [&](char* first) { parse_row(first, row, haplotypes); });
  };
  for (int p = 0; p < w; ++p) load_tag_row(p);
  // The window holds tag ordinals window_next - W through window_next - 1.
  int window_next = w;

  const double haplotypes_double = static_cast<double>(haplotypes);
  const double one_minus_prevalence = 1.0 - prevalence;

  for (int s = 0; s < samplings; ++s) {
    // The sample's relative risks and causal row.
    causal_stream.advance(samples[s], line, [&](char*) {
      int m = 0;
      while (char* token = std::strtok(nullptr, kDelimiters)) {
        if (m == rr_sets) refuse("causal line longer than R + 1");
        relative_risk[m++] = std::atof(token);
      }
      if (m != rr_sets) refuse("causal line shorter than R + 1");
    });
    const int cref = causal_index[samples[s]];
    reference_stream_causal.advance(cref, line, [&](char* first) { parse_row(first, causal_row.data(), haplotypes); });

    // The window advance.
    for (;;) {
      if (window_next >= tags) break;
      // Slides while the tag h places before the next one lies at or before the causal line: with
      // W = 5 and tags 0–4 held, tag 5 is loaded if tag 3's reference line is at or before cref,
      // giving tags 1–5.
      if (tag_index[window_next - h] > cref) break;
      load_tag_row(window_next);
      ++window_next;
    }
    auto window_row = [&](int t) {
      // t = 0 is the oldest tag held; window_next is at least W, so the index is never negative.
      return tag_ring.data() + static_cast<size_t>((window_next - w + t) % w) * haplotypes;
    };

    // Allele counts and the LD matrix, by window position.
    for (int t = 0; t < w; ++t) allele_count[t] = 0;
    for (int t = 0; t < w; ++t) allele_count[t] = count_ones(window_row(t), haplotypes);
    for (int i = 0; i < w; ++i) {
      // A diagonal a hair above 1 keeps two identical tag rows, whose r is 1, from making the
      // matrix singular.
      ld_matrix[i + i * w] = 1.0000000001;
      const int ci = allele_count[i];
      const double row_factor = static_cast<double>(haplotypes - ci) * static_cast<double>(ci);
      for (int j = 0; j < i; ++j) {
        const int cj = allele_count[j];
        // A tag or causal row that is all 0 or all 1 has no variance, so its correlation is set to
        // 0 rather than divided by zero.
        if (ci == 0 || cj == 0 || haplotypes - ci == 0 || haplotypes - cj == 0) {
          ld_matrix[i + j * w] = 0.0;
          continue;
        }
        const int n11 = count_joint_ones(window_row(i), window_row(j), haplotypes);
        const double root = std::sqrt((row_factor * static_cast<double>(cj)) * static_cast<double>(haplotypes - cj));
        const double numerator = static_cast<double>(n11) * static_cast<double>(haplotypes) -
                                 static_cast<double>(cj) * static_cast<double>(ci);
        // r = (n11·K − ci·cj) / √(ci(K−ci)cj(K−cj)); with K = 4, ci = cj = 2 and n11 = 2 this is
        // (8 − 4) / 4 = 1.
        ld_matrix[i + j * w] = numerator / root;
      }
    }

    // The causal SNP's '1' count and its correlation with each window position.
    const int c = count_ones(causal_row.data(), haplotypes);
    const double causal_factor = static_cast<double>(haplotypes - c) * static_cast<double>(c);
    for (int t = 0; t < w; ++t) {
      const int ct = allele_count[t];
      if (ct == 0 || c == 0 || haplotypes - ct == 0 || haplotypes - c == 0) {
        causal_tag_r[t] = 0.0;
        continue;
      }
      const int n11 = count_joint_ones(window_row(t), causal_row.data(), haplotypes);
      const double root = std::sqrt((causal_factor * static_cast<double>(ct)) * static_cast<double>(haplotypes - ct));
      const double numerator = static_cast<double>(n11) * static_cast<double>(haplotypes) -
                               static_cast<double>(ct) * static_cast<double>(c);
      causal_tag_r[t] = numerator / root;
    }

    // The noise: W fresh deviates times the lower factor.
    random_stream.gaussian(deviates.data(), w);
    if (cholesky_lower(ld_matrix.data(), w) != 0) refuse("LD matrix not positive definite");
    // Multiplying W independent standard deviates by the lower factor gives noise whose covariance
    // is the LD matrix.
    for (int t = 0; t < w; ++t) {
      double sum = 0.0;
      for (int k = 0; k <= t; ++k) sum += ld_matrix[t + k * w] * deviates[k];
      tag_noise[t] = sum;
    }

    // The power model and the detection rule.
    const double p = static_cast<double>(c) / haplotypes_double;
    for (int m = 0; m < rr_sets; ++m) {
      const double rr = relative_risk[m];
      // p1 is the case allele frequency under risk rr and p0 is chosen so prevalence·p1 + (1 −
      // prevalence)·p0 = p; with p = 0.5, rr = 2 and prevalence 0.1, p1 ≈ 0.6667, p0 ≈ 0.4815 and
      // d ≈ 0.2648.
      const double p1 = (p * rr) / (((rr - 1.0) * p) + 1.0);
      const double p0 = (p - (prevalence * p1)) / one_minus_prevalence;
      const double pm = (p1 + p0) * 0.5;
      double d = 0.0;
      // At pm of 0 or 1 the denominator vanishes, so d stays 0.
      if (0.0 < pm && pm < 1.0) {
        const double twice = pm + pm;
        const double rest = 1.0 - pm;
        const double product = twice * rest;
        const double root = std::sqrt(product);
        d = (p1 - p0) / root;
      }
      for (int k = 0; k < study_sizes; ++k) {
        const int n0 = controls[k];
        const int n1 = cases[k];
        const int n = n1 + n0;
        const double a = static_cast<double>(n1) * 4.0;
        const double b = a * static_cast<double>(n0);
        // q = 4·n1·n0/n; with 1000 cases and 1000 controls q = 2000 and ncp = √2000·d ≈ 44.72·d.
        const double q = b / static_cast<double>(n);
        const double ncp = std::sqrt(q) * d;
        bool reached = false;
        // One sample counts at most once per RR set and study size, if any tag's r·ncp plus its
        // noise reaches the critical value in absolute value; the same noise serves every RR set
        // and study size in this sample.
        for (int t = 0; t < w; ++t) {
          const double product = causal_tag_r[t] * ncp;
          const double x = product + tag_noise[t];
          if (critical_value <= std::fabs(x)) reached = true;
        }
        if (reached) hit_counters[m][k] += 1;
      }
    }
  }

  // The table.
  char* text = nullptr;
  size_t text_size = 0;
  // The table is printed into a memory buffer so it can be returned as a string.
  FILE* out = open_memstream(&text, &text_size);
  if (out == nullptr) refuse("open_memstream");
  std::fprintf(out, "#################### Power in percentage (stdev) ######################\n");
  std::fprintf(out, "%-10s%-10s ", "#controls", "#cases");
  std::fprintf(out, "     ");
  for (int m = 1; m <= rr_sets; ++m) {
    char label[32];
    std::snprintf(label, sizeof label, "RR_set #%d", m);
    std::fprintf(out, "%-22s", label);
  }
  std::fprintf(out, "\n");
  const double runs = static_cast<double>(samplings);
  for (int k = 0; k < study_sizes; ++k) {
    std::fprintf(out, "%-10d%-10d", controls[k], cases[k]);
    for (int m = 0; m < rr_sets; ++m) {
      const double x = static_cast<double>(hit_counters[m][k]) / runs;
      // Binomial standard error in percent: 30 hits in 100 samplings print 30.00000 (4.58258).
      const double se = std::sqrt(((1.0 - x) * x) / runs) * 100.0;
      char se_text[32];
      std::snprintf(se_text, sizeof se_text, "(%.5lf)", se);
      std::fprintf(out, "%11.5lf %-10s", x * 100.0, se_text);
    }
    std::fprintf(out, "\n");
  }
  // text and text_size are final only after fclose, and the buffer is freed once copied out.
  std::fclose(out);
  output.out.assign(text, text_size);
  std::free(text);
  return output;
}

// The steps of one sample, each on a worked case: the drawing of the samples, the tag window's
// walk, the LD entries and the noise, the power model with the detection rule, and the table.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "allele_line.h"
#include "ld_matrix.h"
#include "popcount.h"
#include "power_model.h"
#include "power_table.h"
#include "random_stream.h"
#include "reference_file.h"
#include "run_program.h"
#include "sampling.h"
#include "tag_noise.h"
#include "tag_window.h"

// ---- A scripted C library generator ----
//
// draw_samples takes its values from rand(). To feed it chosen values (0, 2^30, RAND_MAX), this
// test binary defines rand() itself, which the linker prefers to the C library's. Unless a test
// has a script running, it hands over to the C library's rand, so every other caller in the
// binary sees the usual generator.
namespace {
struct RandScript {
  const std::vector<int>* values = nullptr;
  size_t calls = 0;
};
RandScript rand_script;
}  // namespace

extern "C" int rand() noexcept {
  if (rand_script.values != nullptr) {
    const std::vector<int>& values = *rand_script.values;
    return values[rand_script.calls++ % values.size()];
  }
  using RandFunction = int (*)();
  static const RandFunction library_rand = reinterpret_cast<RandFunction>(dlsym(RTLD_NEXT, "rand"));
  return library_rand();
}

namespace {

class ScriptedRand {
 public:
  explicit ScriptedRand(const std::vector<int>& values) { rand_script = RandScript{&values, 0}; }
  ~ScriptedRand() { rand_script = RandScript{}; }
  size_t calls() const { return rand_script.calls; }
};

TEST(DrawSamples, ScalesEachValueByTheRoundedQuotientAndSorts) {
  struct Case {
    int32_t lines;  // C
    std::vector<int> values;
    std::vector<int32_t> expected;
  };
  const Case cases[] = {
      // 2^30 with C = 186: the rounded quotient is just below 93, so 92, not the exact 93.
      {186, {1073741824, 0, 2147483647, 5}, {0, 0, 92, 185}},
      {1, {2147483647, 0, 123456789}, {0, 0, 0}},
      {7, {1700000000 /* 5 */, 700000000 /* 2 */, 1700000000 /* 5 */}, {2, 5, 5}},
      {2147483647, {2147483647, 1, 1073741824}, {0, 1073741823, 2147483646}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("C = " + std::to_string(c.lines));
    std::vector<int32_t> samples(c.values.size(), -1);
    const ScriptedRand script(c.values);
    draw_samples(c.lines, samples);
    EXPECT_EQ(script.calls(), c.values.size()) << "rand is called once per sample";
    EXPECT_EQ(samples, c.expected);
  }
}

// ---- The tag window ----

constexpr int32_t kWalkHaplotypes = 8;

// A reference file whose SNP with 0-based index i has the alleles of i's binary digits, so every
// row names its SNP. Comment and blank lines between the SNPs must not be numbered.
std::string numbered_reference(int32_t snps) {
  std::string text = "# rows spell their own SNP index\n";
  for (int32_t i = 0; i < snps; ++i) {
    if (i % 7 == 3) text += "\n# between SNPs\n \t\n";
    for (int32_t k = 0; k < kWalkHaplotypes; ++k) {
      if (k > 0) text += ' ';
      text += ((i >> k) & 1) ? '1' : '0';
    }
    text += '\n';
  }
  return text;
}

int32_t snp_at(const TagWindow& window, int32_t position) {
  return static_cast<int32_t>(window.row_bits(window.ring_row(position))[0] & 0xFF);
}

std::vector<int32_t> window_snps(const TagWindow& window) {
  std::vector<int32_t> snps;
  for (int32_t t = 0; t < window.size; ++t) snps.push_back(snp_at(window, t));
  return snps;
}

struct WalkStep {
  int32_t cref;
  bool loads;
  std::vector<int32_t> window;   // SNP index of each window position afterwards
  std::vector<int32_t> rows = {};  // ring row of each window position, when given
};

struct WalkCase {
  const char* name;
  std::vector<int32_t> tags;
  int32_t w;
  std::vector<WalkStep> steps;
};

// Fills the window, then takes the case's steps, checking the window after each.
void walk(const WalkCase& c, const std::string& reference, const std::vector<uint64_t>* offsets) {
  InputFile reference_file(reference.c_str());
  TagWindow window(reference_file, offsets, c.tags, c.w, kWalkHaplotypes);
  window.fill_tag_window();
  EXPECT_EQ(window.window_next, c.w);
  EXPECT_EQ(window_snps(window), std::vector<int32_t>(c.tags.begin(), c.tags.begin() + c.w));
  for (const WalkStep& step : c.steps) {
    SCOPED_TRACE("cref " + std::to_string(step.cref));
    EXPECT_EQ(window.advance_tag_window(step.cref), step.loads);
    EXPECT_EQ(window_snps(window), step.window);
    // The tag stream stands right after the last tag loaded: no line was read beyond it.
    EXPECT_EQ(window.reference_stream_tags.next_ordinal(), c.tags[window.window_next - 1] + 1);
    if (!step.rows.empty()) {
      for (int32_t t = 0; t < c.w; ++t) EXPECT_EQ(window.ring_row(t), step.rows[t]) << "position " << t;
    }
  }
}

TEST(TagWindow, WalksForwardAlongTheTags) {
  const WalkCase cases[] = {
      {"six tags, W 4",
       {10, 20, 30, 40, 50, 60},
       4,
       {{35, true, {20, 30, 40, 50}, {1, 2, 3, 0}},
        {35, false, {20, 30, 40, 50}, {1, 2, 3, 0}},
        {40, true, {30, 40, 50, 60}, {2, 3, 0, 1}},
        {100, false, {30, 40, 50, 60}, {2, 3, 0, 1}}}},
      {"causal SNP before the first tag", {10, 20, 30, 40, 50, 60}, 4, {{5, false, {10, 20, 30, 40}, {0, 1, 2, 3}}}},
      {"W 1", {10, 20, 30}, 1, {{5, false, {10}}, {20, true, {20}}, {25, false, {20}}, {35, true, {30}}}},
      {"W 2, a tag at the causal index counts at or before",
       {10, 20, 30},
       2,
       {{15, false, {10, 20}}, {20, true, {20, 30}}, {20, false, {20, 30}}}},
      {"W 5, the extra tag at or before",
       {10, 20, 30, 40, 50, 60, 70, 80},
       5,
       {{45, true, {20, 30, 40, 50, 60}}, {75, true, {40, 50, 60, 70, 80}}}},
      {"W equal to the number of tags", {10, 20, 30}, 3, {{25, false, {10, 20, 30}}, {90, false, {10, 20, 30}}}},
      {"causal SNP after the last tag", {10, 20, 30, 40, 50}, 2, {{90, true, {40, 50}}}},
      {"adjacent tags", {3, 4, 5, 6, 7}, 2, {{4, true, {4, 5}}, {5, true, {5, 6}}, {7, true, {6, 7}}}},
  };
  const ScratchDir dir;
  const std::string reference = dir.file("reference.hap");
  write_file(reference, numbered_reference(100));
  std::vector<uint64_t> line_offsets;
  InputFile reference_file(reference.c_str());
  check_reference_file(reference_file, &line_offsets);
  for (const WalkCase& c : cases) {
    // The tag stream either reads every line up to its target or jumps by the validation's offsets.
    SCOPED_TRACE(c.name);
    walk(c, reference, nullptr);
    walk(c, reference, &line_offsets);
  }
}

// ---- LD entries ----

struct ParsedRow {
  std::vector<uint64_t> bits;
  int64_t tokens = 0;
  int32_t count = 0;
};

ParsedRow parse_row(const std::string& text, int32_t haplotypes) {
  ParsedRow row;
  row.bits.assign(allele_words(haplotypes), 0);
  row.tokens = parse_allele_bits(LineView{text.data(), text.size()}, haplotypes, row.bits.data());
  row.count = count_ones(row.bits.data(), row.bits.size());
  return row;
}

TEST(LdEntry, SignedCorrelationOfTheAlleleIndicators) {
  struct Case {
    const char* later;    // row i, the later window position
    const char* earlier;  // row j
    double expected;
  };
  const Case cases[] = {
      {"1 1 1 0\n", "1 1 0 0\n", 2.0 / std::sqrt(12.0)},  // (2*4 - 2*3) / sqrt((1*3)*2*2)
      {"1 1 0 0\n", "1 1 1 0\n", 2.0 / std::sqrt(12.0)},  // the same pair in the other order
      {"1 0 1 0\n", "1 1 0 0\n", 0.0},                    // n11*K equals the product of the counts
      {"1 1 0 0\n", "1 1 0 0\n", 1.0},
      {"0 0 1 1\n", "1 1 0 0\n", -1.0},
      {"0 0 0 0\n", "1 1 0 0\n", 0.0},  // monomorphic, either side
      {"1 1 0 0\n", "1 1 1 1\n", 0.0},
      {"1 1 1 1\n", "0 0 0 0\n", 0.0},
      // Only a first character '1' counts: x, 2 and 0.5 read as '0', 10 and 1x as '1'.
      {"x 10 0.5 1x\r\n", "0 1 0 1\n", 1.0},
      {"2\t1\t\t0  1\n", "0 1 0 1", 1.0},
  };
  constexpr int32_t kHaplotypes = 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.later) + " against " + c.earlier);
    const ParsedRow later = parse_row(c.later, kHaplotypes);
    const ParsedRow earlier = parse_row(c.earlier, kHaplotypes);
    ASSERT_EQ(later.tokens, kHaplotypes);
    ASSERT_EQ(earlier.tokens, kHaplotypes);
    const int32_t joint = count_joint_ones(later.bits.data(), earlier.bits.data(), later.bits.size());
    const double entry = ld_entry(joint, later.count, earlier.count, kHaplotypes,
                                  ld_row_factor(later.count, kHaplotypes));
    EXPECT_EQ(entry, c.expected);
  }
  EXPECT_NEAR(2.0 / std::sqrt(12.0), 1.0 / std::sqrt(3.0), 1e-15);
}

// Five K = 4 tags; with W = 4 the window moves once, so ring rows and window positions differ.
constexpr const char* kFiveTags =
    "1 1 0 0\n"   // tag 0
    "1 1 1 0\n"   // tag 1
    "0 0 1 1\n"   // tag 2
    "0 0 0 0\n"   // tag 3, monomorphic
    "1 1 0 1\n";  // tag 4

TEST(LdMatrix, FollowsWindowPositionsAndLeavesTheUpperTriangle) {
  const ScratchDir dir;
  const std::string reference = dir.file("reference.hap");
  write_file(reference, kFiveTags);
  const std::vector<int32_t> tags = {0, 1, 2, 3, 4};
  constexpr int32_t kW = 4;
  InputFile reference_file(reference.c_str());
  TagWindow window(reference_file, nullptr, tags, kW, 4);
  window.fill_tag_window();
  ASSERT_TRUE(window.advance_tag_window(3));  // now tags 1, 2, 3, 4; tag 4 sits in ring row 0

  const double sentinel = -777.0;
  std::vector<double> matrix(kW * kW, sentinel);
  build_ld_matrix(window, matrix.data());
  // Tags 2 (0011, c 2) and 1 (1110, c 3): n11 = 1, (1*4 - 3*2) / sqrt((2*2)*3*1) = -2/sqrt(12).
  const double r21 = -2.0 / std::sqrt(12.0);
  // Tags 4 (1101, c 3) and 1 (1110, c 3): n11 = 2, (2*4 - 3*3) / sqrt((1*3)*3*1) = -1/3.
  const double r41 = -1.0 / std::sqrt(9.0);
  // Tags 4 (1101) and 2 (0011): n11 = 1, (1*4 - 2*3) / sqrt((1*3)*2*2) = -2/sqrt(12).
  const double r42 = -2.0 / std::sqrt(12.0);
  const double expected_lower[kW][kW] = {
      {0, 0, 0, 0},
      {r21, 0, 0, 0},
      {0.0, 0.0, 0, 0},  // the monomorphic tag 3
      {r41, r42, 0.0, 0},
  };
  for (int32_t i = 0; i < kW; ++i) {
    EXPECT_EQ(std::bit_cast<uint64_t>(matrix[i + i * kW]), 0x3FF000000006DF38u) << "diagonal " << i;
    for (int32_t j = 0; j < i; ++j) EXPECT_EQ(matrix[i + j * kW], expected_lower[i][j]) << "(" << i << "," << j << ")";
    for (int32_t j = i + 1; j < kW; ++j) EXPECT_EQ(matrix[i + j * kW], sentinel) << "(" << i << "," << j << ")";
  }
}

TEST(LdMatrix, CausalCorrelationsByWindowPosition) {
  const ScratchDir dir;
  const std::string reference = dir.file("reference.hap");
  write_file(reference, kFiveTags);
  const std::vector<int32_t> tags = {0, 1, 2, 3, 4};
  InputFile reference_file(reference.c_str());
  TagWindow window(reference_file, nullptr, tags, 4, 4);
  window.fill_tag_window();
  window.advance_tag_window(3);  // tags 1, 2, 3, 4

  struct Case {
    const char* causal;
    int32_t count;
    std::vector<double> r;
  };
  const Case cases[] = {
      // Causal 1100 (c 2) against 1110, 0011, 0000, 1101.
      {"1 1 0 0\n", 2, {2.0 / std::sqrt(12.0), -1.0, 0.0, 2.0 / std::sqrt(12.0)}},
      {"0 0 0 0\n", 0, {0.0, 0.0, 0.0, 0.0}},
      {"1 1 1 1\n", 4, {0.0, 0.0, 0.0, 0.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.causal);
    const ParsedRow causal = parse_row(c.causal, 4);
    std::vector<double> r(4, -9.0);
    EXPECT_EQ(correlate_causal_tags(window, causal.bits.data(), r.data()), c.count);
    EXPECT_EQ(r, c.r);
  }
}

// ---- The noise ----

TEST(TagNoise, LowerFactorTimesFreshDeviates) {
  constexpr int32_t kW = 3;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Column-major; the upper triangle holds NaN, which must not reach the noise.
  const std::vector<double> factor = {1.5, 0.25, -0.5, nan, 2.0, 0.75, nan, nan, 1.25};
  RandomStream stream(99);
  RandomStream twin(99);
  std::vector<double> deviates(kW);
  std::vector<double> noise(kW);
  for (int sample = 0; sample < 2; ++sample) {
    SCOPED_TRACE(sample);
    draw_tag_noise(stream, factor.data(), kW, deviates.data(), noise.data());
    double e[kW];
    twin.gaussian(e, kW);
    EXPECT_EQ(noise[0], 1.5 * e[0]);
    EXPECT_EQ(noise[1], 0.25 * e[0] + 2.0 * e[1]);
    EXPECT_EQ(noise[2], (-0.5 * e[0] + 0.75 * e[1]) + 1.25 * e[2]);
  }
}

TEST(TagNoise, WindowOfOneIsTheRootOfTheDiagonal) {
  std::vector<double> matrix = {kLdDiagonal};
  factor_ld_matrix(matrix.data(), 1);
  EXPECT_EQ(matrix[0], std::sqrt(1.0000000001));
  RandomStream stream(5);
  RandomStream twin(5);
  double deviate = 0.0;
  double noise = 0.0;
  draw_tag_noise(stream, matrix.data(), 1, &deviate, &noise);
  double e0 = 0.0;
  twin.gaussian(&e0, 1);
  EXPECT_EQ(noise, std::sqrt(1.0000000001) * e0);
}

// ---- The power model and the detection rule ----

TEST(PowerModel, StandardisedDifferenceOfTheWorkedExample) {
  const double p = 30.0 / 100.0;
  const double prevalence = 0.1;
  EXPECT_NEAR(standardised_difference(p, 2.0, prevalence, 1.0 - prevalence), 0.262613, 5e-7);
  EXPECT_NEAR(standardised_difference(p, 0.5, prevalence, 1.0 - prevalence), -0.225630, 5e-7);
  EXPECT_EQ(standardised_difference(p, 1.0, prevalence, 1.0 - prevalence), 0.0);
  // No '1' in the causal row, or '1' everywhere: pm is 0 or 1, outside the open interval.
  EXPECT_EQ(standardised_difference(0.0, 2.0, prevalence, 1.0 - prevalence), 0.0);
  EXPECT_EQ(standardised_difference(1.0, 2.0, prevalence, 1.0 - prevalence), 0.0);
}

TEST(PowerModel, NonCentralityReachesThroughTheTags) {
  // c = 30 of K = 100, prevalence 0.1, 1000 controls and 1000 cases: ncp is 11.7444 for RR 2.0,
  // -10.0905 for RR 0.5 and 0 for RR 1.0. A tag with r = 1 and no noise shows ncp itself.
  const std::vector<int32_t> controls = {1000};
  const std::vector<int32_t> cases = {1000};
  const std::vector<double> relative_risk = {2.0, 0.5, 1.0};
  struct Case {
    double critical_value;
    double r;
    double noise;
    std::vector<int32_t> hits;
  };
  const Case table[] = {
      {11.7443, 1.0, 0.0, {1, 0, 0}},
      {11.7445, 1.0, 0.0, {0, 0, 0}},
      {10.0904, 1.0, 0.0, {1, 1, 0}},
      {10.0906, 1.0, 0.0, {1, 0, 0}},
      // The worked position: r 0.5 and noise -3.0 give x = 2.8722 for RR 2.0, beyond 1.959964;
      // for RR 0.5, |-5.045 - 3.0| also reaches; for RR 1.0 only the noise is left.
      {1.959964, 0.5, -3.0, {1, 1, 1}},
      {3.5, 0.5, -3.0, {0, 1, 0}},
  };
  for (const Case& c : table) {
    SCOPED_TRACE("critical value " + std::to_string(c.critical_value));
    const PowerModel model{0.1, c.critical_value, 100, controls, cases};
    std::vector<int32_t> counters = zero_hit_counters(3, 1);
    const std::vector<double> r = {c.r};
    const std::vector<double> noise = {c.noise};
    score_sample(model, 30, relative_risk, r, noise, counters);
    EXPECT_EQ(counters, c.hits);
  }
}

TEST(Detection, ReachingTheCriticalValue) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    double ncp;
    double critical_value;
    std::vector<double> r;
    std::vector<double> noise;
    bool reaches;
  };
  const Case cases[] = {
      {"equal to the critical value", 0.0, 2.5, {0.0}, {-2.5}, true},
      {"just below it", 0.0, 2.5, {0.0}, {-std::nextafter(2.5, 0.0)}, false},
      {"r times ncp, exactly at it", 4.0, 2.0, {0.5}, {0.0}, true},
      {"negative ncp counts by its size", -4.0, 2.0, {0.5}, {0.0}, true},
      {"noise against the association", 4.0, 2.0, {0.5}, {-0.5}, false},
      {"not a number never reaches", 0.0, 2.0, {0.0}, {nan}, false},
      {"not a number beside a reaching tag", 0.0, 2.0, {0.0, 0.0}, {nan, 2.0}, true},
      {"only the last position", 0.0, 2.0, {0.0, 0.0, 0.0}, {0.1, -1.9, -3.0}, true},
      {"no position", 1.0, 2.0, {0.5, -0.5, 0.9}, {1.4, 1.4, 1.0}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(any_tag_reaches(c.ncp, c.critical_value, c.r, c.noise), c.reaches) << c.name;
  }
}

TEST(Detection, ASampleAddsAtMostOnePerCounter) {
  // Two RR sets and two study sizes: every counter is decided on its own, and three reaching
  // positions add 1, not 3.
  const std::vector<int32_t> controls = {1, 1000};
  const std::vector<int32_t> cases = {1, 1000};
  const PowerModel model{0.1, 5.0, 100, controls, cases};
  const std::vector<double> relative_risk = {2.0, 1.0};
  const std::vector<double> r = {1.0, 1.0, 1.0};
  const std::vector<double> noise = {0.0, 0.0, 0.0};
  std::vector<int32_t> counters = zero_hit_counters(2, 2);
  score_sample(model, 30, relative_risk, r, noise, counters);
  score_sample(model, 30, relative_risk, r, noise, counters);
  // Row m at m * NP: only RR 2.0 with 1000/1000 (ncp 11.74) reaches 5.0.
  EXPECT_EQ(counters, (std::vector<int32_t>{0, 2, 0, 0}));
}

// ---- The power table ----

const std::string kBanner = "#################### Power in percentage (stdev) ######################\n";

TEST(PowerTable, WorkedExampleByteForByte) {
  const std::vector<int32_t> counters = {812, 95};  // RR set 1, RR set 2
  const std::vector<int32_t> controls = {1000};
  const std::vector<int32_t> cases = {1000};
  const std::string table = format_power_table(counters, controls, cases, 2, 1000);
  const std::string header = "#controls #cases" + std::string(10, ' ') + "RR_set #1" + std::string(13, ' ') +
                             "RR_set #2" + std::string(13, ' ') + "\n";
  const std::string row = "1000" + std::string(6, ' ') + "1000" + std::string(6, ' ') + "   81.20000" + " " +
                          "(1.23554)" + " " + "    9.50000" + " " + "(0.92723)" + " " + "\n";
  EXPECT_EQ(table, kBanner + header + row);
  EXPECT_EQ(kBanner.size(), 72u);
  EXPECT_EQ(header.size(), 71u);
  EXPECT_EQ(table.size(), 208u);
}

TEST(PowerTable, CellsKeepTheirWidths) {
  struct Case {
    int32_t hits;
    int32_t samplings;
    const char* cell;  // 22 characters; a standard error of 10 characters leaves no blank after it
  };
  const Case cases[] = {
      {0, 7, "    0.00000 (0.00000) "},
      {7, 7, "  100.00000 (0.00000) "},
      {1, 1, "  100.00000 (0.00000) "},
      {2, 4, "   50.00000 (25.00000)"},
      {1, 3, "   33.33333 (27.21655)"},
  };
  const std::vector<int32_t> controls = {500};
  const std::vector<int32_t> cases_ = {300};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.hits) + " of " + std::to_string(c.samplings));
    ASSERT_EQ(std::strlen(c.cell), 22u);
    const std::vector<int32_t> counters = {c.hits};
    const std::string table = format_power_table(counters, controls, cases_, 1, c.samplings);
    const std::string header = "#controls #cases" + std::string(10, ' ') + "RR_set #1" + std::string(13, ' ') + "\n";
    EXPECT_EQ(table, kBanner + header + "500       300       " + c.cell + "\n");
  }
}

TEST(PowerTable, TwelveRrSetsAndTenDigitCounts) {
  const std::vector<int32_t> counters(12, 1);
  const std::vector<int32_t> controls = {2147483647};
  const std::vector<int32_t> cases = {2147483647};
  const std::string table = format_power_table(counters, controls, cases, 12, 2);
  const size_t header_end = table.find('\n', kBanner.size());
  const std::string header = table.substr(kBanner.size(), header_end - kBanner.size());
  EXPECT_EQ(header.size(), 26u + 22u * 12u);
  EXPECT_EQ(header.substr(header.size() - 22), "RR_set #12" + std::string(12, ' '));
  EXPECT_EQ(header.substr(26 + 22 * 10, 22), "RR_set #11" + std::string(12, ' '));
  const std::string row = table.substr(header_end + 1);
  EXPECT_EQ(row.substr(0, 20), "21474836472147483647");
  EXPECT_EQ(row.size(), 20u + 22u * 12u + 1u);
}

}  // namespace

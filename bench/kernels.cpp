// kernels: Google Benchmark figures for the hot paths of a varnak run.
//
// The reference file is taken from the environment variable VARNAK_BENCH_REFERENCE, or else
// bench/data/compute/reference.hap of the source tree.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "allele_line.h"
#include "cholesky.h"
#include "failure.h"
#include "forward_reader.h"
#include "ld_matrix.h"
#include "normal_quantile.h"
#include "popcount.h"
#include "power_model.h"
#include "random_stream.h"
#include "reference_file.h"
#include "tag_noise.h"

namespace {

constexpr int64_t kStreamStride = 10;  // the forward streams deliver every 10th data line

std::string reference_path() {
  const char* from_environment = std::getenv("VARNAK_BENCH_REFERENCE");
  return from_environment != nullptr ? from_environment : VARNAK_DEFAULT_REFERENCE;
}

// What one validation pass learns about the reference file, kept for the stream benchmarks.
struct ReferenceIndex {
  std::string path;
  // File size in bytes, reported as the bytes processed by each pass of the file benchmarks.
  uint64_t bytes = 0;
  // Result of check_reference_file; shape.snps bounds the stream loop and gives the item count of
  // check_reference.
  ReferenceShape shape;
  // Line offsets collected by the one cached check; only the jumping stream benchmark passes them
  // to ForwardReader.
  std::vector<uint64_t> offsets;
};

// The index of the benchmarked reference file, built on first use; nullptr (and the benchmark
// skipped) when the file is missing or invalid.
const ReferenceIndex* reference_index(benchmark::State& state) {
  // Keyed by path, so each path is checked once per process and later benchmarks reuse the entry.
  // A path that fails is never stored, so each benchmark that asks for it retries and is skipped
  // again. std::map keeps the returned pointers valid across later insertions.
  static std::map<std::string, ReferenceIndex> built;
  const std::string path = reference_path();
  if (auto found = built.find(path); found != built.end()) return &found->second;
  if (!std::filesystem::exists(path)) {
    state.SkipWithError(("reference file missing: " + path).c_str());
    return nullptr;
  }
  ReferenceIndex index;
  index.path = path;
  index.bytes = std::filesystem::file_size(path);
  try {
    InputFile reference(path.c_str());
    index.shape = check_reference_file(reference, &index.offsets);
  } catch (const Failure& failure) {
    state.SkipWithError(("invalid reference file: " + failure.message).c_str());
    return nullptr;
  }
  // The local index is moved into the map, and the pointer refers to the stored copy.
  return &built.emplace(path, std::move(index)).first->second;
}

// Times one full check of the file per iteration, reopening it each time so that opening is part
// of the figure; collect_offsets decides whether offsets are also gathered.
void check_reference(benchmark::State& state, bool collect_offsets) {
  const ReferenceIndex* index = reference_index(state);
  if (index == nullptr) return;
  for (auto _ : state) {
    // Declared inside the loop, so every pass starts with an empty vector and pays for growing it.
    std::vector<uint64_t> offsets;
    InputFile reference(index->path.c_str());
    const ReferenceShape shape = check_reference_file(reference, collect_offsets ? &offsets : nullptr);
    benchmark::DoNotOptimize(shape);
    // Keeps the collected offsets live, so the work of filling them cannot be dropped.
    benchmark::DoNotOptimize(offsets.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(index->bytes));
  // Items come from the cached shape, so they count the SNPs of one check per iteration.
  state.SetItemsProcessed(state.iterations() * index->shape.snps);
}

// Bytes: the whole file per pass, as far as the stream gets. Items: data lines delivered.
void forward_stream(benchmark::State& state, bool jumping) {
  const ReferenceIndex* index = reference_index(state);
  if (index == nullptr) return;
  // Counts over all iterations, since SetItemsProcessed expects a total and not a per-pass figure.
  int64_t delivered = 0;
  for (auto _ : state) {
    InputFile reference(index->path.c_str());
    // A null offsets pointer gives the sequential stream; the cached offsets let it jump.
    ForwardReader stream(reference, jumping ? &index->offsets : nullptr);
    LineView line;
    // With snps = 95 the targets are 0, 10, …, 90, so ten lines are delivered per pass and the
    // last five lines are never asked for.
    for (int64_t target = 0; target < index->shape.snps; target += kStreamStride) {
      stream.advance(target, line);
      benchmark::DoNotOptimize(line.data);
      ++delivered;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(index->bytes));
  state.SetItemsProcessed(delivered);
}

// One reference line of `haplotypes` random alleles in the usual shape.
std::string allele_text(int32_t haplotypes) {
  // A fixed seed gives the same line on every run; each allele is '1' when the draw is divisible
  // by 4.
  std::mt19937 engine(7);
  std::string text;
  text.reserve(static_cast<size_t>(haplotypes) * 2);
  for (int32_t k = 0; k < haplotypes; ++k) {
    text += (engine() % 4 == 0) ? '1' : '0';
    // Every allele but the last is followed by a blank and the last by a newline, so K = 3 gives
    // "a a a\n", exactly 2 × K bytes as reserved.
    text += k + 1 < haplotypes ? ' ' : '\n';
  }
  return text;
}

void parse_alleles(benchmark::State& state) {
  const int32_t haplotypes = static_cast<int32_t>(state.range(0));
  const std::string text = allele_text(haplotypes);
  std::vector<uint64_t> bits(allele_words(haplotypes));
  const LineView line{text.data(), text.size()};
  for (auto _ : state) {
    // The line is well formed: 2K bytes, 2K − 1 once the newline is stripped, which
    // count_simple_alleles turns into (2K − 1) / 2 + 1 = K. For K = 5008 that is 10015 / 2 + 1 =
    // 5008, so every pass takes the packed path rather than the token loop.
    benchmark::DoNotOptimize(parse_allele_bits(line, haplotypes, bits.data()));
    // Makes the writes into bits count as observed, so the packing is not removed.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void joint_ones(benchmark::State& state) {
  const int32_t haplotypes = static_cast<int32_t>(state.range(0));
  const size_t words = allele_words(haplotypes);
  std::mt19937_64 engine(11);
  std::vector<uint64_t> a(words), b(words);
  for (size_t i = 0; i < words; ++i) {
    a[i] = engine();
    b[i] = engine();
  }
  for (auto _ : state) {
    // Marking a as possibly changed stops the compiler from computing the count once and hoisting
    // it out of the loop.
    benchmark::DoNotOptimize(a.data());
    benchmark::DoNotOptimize(count_joint_ones(a.data(), b.data(), words));
  }
  // Two arrays of `words` 64-bit words are read per pass.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(2 * words * sizeof(uint64_t)));
  state.SetItemsProcessed(state.iterations() * haplotypes);
}

// The state of one sample whose window did not move: R = 3 relative risks, NP = 3 study sizes,
// a factored W x W LD matrix and the causal correlations of the window.
class SampleWork {
 public:
  // model_ is declared after controls_ and cases_, so both vectors are already built when passed
  // to it. Declaring model_ earlier would hand it unconstructed members.
  explicit SampleWork(int32_t window_size)
      : window_size_(window_size),
        factor_(static_cast<size_t>(window_size) * window_size, 0.0),
        deviates_(static_cast<size_t>(window_size)),
        tag_noise_(static_cast<size_t>(window_size)),
        causal_tag_r_(static_cast<size_t>(window_size)),
        hit_counters_(zero_hit_counters(3, 3)),
        model_{0.1, 0.0 - inverse_normal_cdf(0.0001 * 0.5), 600, controls_, cases_} {
    // LD decaying with distance, 0.3^|i - j|: positive definite for any W.
    const int32_t w = window_size;
    // Writes the diagonal and the entries j*w + i for i > j; the other triangle stays 0.0. For w =
    // 3, column 0 gets the diagonal value, then 0.3 and 0.09.
    for (int32_t j = 0; j < w; ++j) {
      factor_[static_cast<size_t>(j) * w + j] = kLdDiagonal;
      double r = 1.0;
      for (int32_t i = j + 1; i < w; ++i) {
        r *= 0.3;
        factor_[static_cast<size_t>(j) * w + i] = r;
      }
    }
    // The unfactored copy is kept because factor_ld_matrix overwrites factor_ in place.
    ld_matrix_ = factor_;
    factor_ld_matrix(factor_.data(), w);
    for (int32_t t = 0; t < w; ++t) {
      // Distance from the centre w / 2. For w = 20: t = 0 gives 0.9 / 11 ≈ 0.082, t = 10 gives
      // 0.9, and t = 11 gives −0.6 / 2 = −0.3.
      const int32_t distance = t > w / 2 ? t - w / 2 : w / 2 - t;
      causal_tag_r_[static_cast<size_t>(t)] = (t % 2 == 0 ? 0.9 : -0.6) / (1.0 + distance);
    }
    // Runs after the factoring above so that the noise uses the factor, and so that score has tag
    // noise to read from the start.
    draw_noise();
  }
  SampleWork(const SampleWork&) = delete;
  SampleWork& operator=(const SampleWork&) = delete;

  // What a moved window costs beyond its new rows: factoring the LD matrix afresh.
  void refactor() {
    // Restores the unfactored matrix first; otherwise each pass would factor the previous result
    // instead of the same input.
    factor_ = ld_matrix_;
    factor_ld_matrix(factor_.data(), window_size_);
  }
  void draw_deviates() { random_stream_.gaussian(deviates_.data(), window_size_); }
  void draw_noise() {
    // Takes the shared random_stream_ and uses deviates_ as its buffer, so successive calls keep
    // advancing one stream.
    draw_tag_noise(random_stream_, factor_.data(), window_size_, deviates_.data(), tag_noise_.data());
  }
  void score() {
    score_sample(model_, kCausalCount, relative_risk_, causal_tag_r_, tag_noise_, hit_counters_);
  }
  const double* factor() const { return factor_.data(); }
  const double* outputs() const { return tag_noise_.data(); }
  const int32_t* hits() const { return hit_counters_.data(); }

 private:
  static constexpr int32_t kCausalCount = 120;  // a causal allele frequency of 0.2 among 600

  int32_t window_size_;
  // Seed 1 makes every SampleWork, and so every benchmark, start from the same stream.
  RandomStream random_stream_{1};
  std::vector<double> ld_matrix_;
  std::vector<double> factor_;
  std::vector<double> deviates_;
  std::vector<double> tag_noise_;
  std::vector<double> causal_tag_r_;
  std::vector<double> relative_risk_{1.2, 1.5, 2.0};
  std::vector<int32_t> controls_{500, 1000, 2000};
  std::vector<int32_t> cases_{500, 1000, 2000};
  std::vector<int32_t> hit_counters_;
  PowerModel model_;
};

void gaussian_deviates(benchmark::State& state) {
  SampleWork work(static_cast<int32_t>(state.range(0)));
  for (auto _ : state) {
    work.draw_deviates();
    benchmark::ClobberMemory();
  }
  // Items are the W deviates drawn per pass.
  state.SetItemsProcessed(state.iterations() * state.range(0));  // deviates
}

void factor_ld(benchmark::State& state) {
  SampleWork work(static_cast<int32_t>(state.range(0)));
  for (auto _ : state) {
    work.refactor();
    benchmark::DoNotOptimize(work.factor());
    benchmark::ClobberMemory();
  }
  // One factorisation of the W × W matrix per pass.
  state.SetItemsProcessed(state.iterations());  // factorisations
}

void tag_noise(benchmark::State& state) {
  SampleWork work(static_cast<int32_t>(state.range(0)));
  for (auto _ : state) {
    work.draw_noise();
    benchmark::DoNotOptimize(work.outputs());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());  // samples
}

void scoring(benchmark::State& state) {
  SampleWork work(static_cast<int32_t>(state.range(0)));
  for (auto _ : state) {
    work.score();
    benchmark::DoNotOptimize(work.hits());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());  // samples
}

// The full cost of a sample whose window stays put: noise and scoring, without refactoring.
void sample_without_move(benchmark::State& state) {
  SampleWork work(static_cast<int32_t>(state.range(0)));
  for (auto _ : state) {
    work.draw_noise();  // the W deviates and their correlation by the factor
    work.score();
    benchmark::DoNotOptimize(work.hits());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());  // samples
}

void register_benchmarks() {
  using benchmark::RegisterBenchmark;
  // The file benchmarks are timed in real milliseconds, since their passes spend time reading the
  // file.
  RegisterBenchmark("check_reference_file/no_offsets", check_reference, false)->Unit(benchmark::kMillisecond)->UseRealTime();
  RegisterBenchmark("check_reference_file/offsets", check_reference, true)->Unit(benchmark::kMillisecond)->UseRealTime();
  RegisterBenchmark("forward_stream_every_10th/sequential", forward_stream, false)->Unit(benchmark::kMillisecond)->UseRealTime();
  RegisterBenchmark("forward_stream_every_10th/jumping", forward_stream, true)->Unit(benchmark::kMillisecond)->UseRealTime();
  // ArgName and Arg set state.range(0), which the kernels read as K haplotypes or window size W.
  RegisterBenchmark("parse_allele_bits", parse_alleles)->ArgName("K")->Arg(5008);
  RegisterBenchmark("count_joint_ones", joint_ones)->ArgName("K")->Arg(600)->Arg(5008);
  RegisterBenchmark("factor_ld_matrix", factor_ld)->ArgName("W")->Arg(20)->Arg(50);
  RegisterBenchmark("gaussian", gaussian_deviates)->ArgName("W")->Arg(20)->Arg(50);
  RegisterBenchmark("draw_tag_noise", tag_noise)->ArgName("W")->Arg(20)->Arg(50);
  RegisterBenchmark("score_sample", scoring)->ArgName("W")->Arg(20)->Arg(50);
  RegisterBenchmark("sample_without_move", sample_without_move)->ArgName("W")->Arg(20)->Arg(50);
}

}  // namespace

int main(int argc, char** argv) {
  // Called before registration and before any benchmark runs.
  limit_math_threads();
  register_benchmarks();
  benchmark::Initialize(&argc, argv);
  // Exits with 1 if Google Benchmark leaves arguments it did not recognise.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

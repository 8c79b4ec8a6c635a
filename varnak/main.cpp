// varnak: estimates by simulation the power of a case-control association study that genotypes
// tag SNPs instead of the causal SNP, with the LD of a reference panel of haplotypes.

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "allele_line.h"
#include "arguments.h"
#include "causal_file.h"
#include "causal_readers.h"
#include "cholesky.h"
#include "failure.h"
#include "file_helpers.h"
#include "forward_reader.h"
#include "input_file.h"
#include "ld_matrix.h"
#include "n_file.h"
#include "normal_quantile.h"
#include "power_model.h"
#include "power_table.h"
#include "random_stream.h"
#include "reference_file.h"
#include "sampling.h"
#include "tag_noise.h"
#include "tag_window.h"

namespace {

void run(int argc, char** argv) {
  const RunSettings settings = parse_arguments(argc, argv);
  RandomStream random_stream(settings.seed);
  std::srand(settings.seed);
  const double critical_value = 0.0 - inverse_normal_cdf(settings.threshold * 0.5);

  // Every pass opens its file again; each must find the file that the first pass checked.
  InputFile reference_file(settings.reference_path);
  InputFile tag_file(settings.tag_path);
  InputFile causal_file(settings.causal_path);
  InputFile n_file(settings.n_path);

  // Validation passes, each file in one pass of its own.
  std::vector<uint64_t> reference_offsets;
  const ReferenceShape reference = check_reference_file(reference_file, &reference_offsets);
  const int32_t tags = count_tags(tag_file);
  int32_t window_size = settings.window_size;
  if (tags < window_size) {
    std::fprintf(stderr, "Since window size is larger than # of tags, we set window size = # of tags = %d\n", tags);
    window_size = tags;
  }
  const CausalShape causal = check_causal_file(causal_file);
  const int32_t study_sizes = check_n_file(n_file);

  // Loading passes, into arrays sized by the counts found.
  std::vector<int32_t> tag_index(static_cast<size_t>(tags));
  std::vector<int32_t> causal_index(static_cast<size_t>(causal.lines));
  std::vector<int32_t> controls(static_cast<size_t>(study_sizes));
  std::vector<int32_t> cases(static_cast<size_t>(study_sizes));
  read_tag_indices(tag_file, reference.snps, tag_index);
  read_causal_indices(causal_file, reference.snps, causal_index);
  read_study_sizes(n_file, controls, cases);

  std::vector<int32_t> samples(static_cast<size_t>(settings.samplings));
  draw_samples(causal.lines, samples);

  const int32_t haplotypes = reference.haplotypes;
  const size_t w = static_cast<size_t>(window_size);
  ForwardReader reference_stream_causal(reference_file, &reference_offsets);
  TagWindow window(reference_file, &reference_offsets, tag_index, window_size, haplotypes);
  ForwardReader causal_stream(causal_file);
  std::vector<uint64_t> causal_row(allele_words(haplotypes));
  std::vector<double> relative_risk(static_cast<size_t>(causal.rr_sets));
  std::vector<double> ld_matrix(w * w, 0.0);
  std::vector<double> causal_tag_r(w);
  std::vector<double> deviates(w);
  std::vector<double> tag_noise(w);
  std::vector<int32_t> hit_counters = zero_hit_counters(causal.rr_sets, study_sizes);
  window.fill_tag_window();

  const PowerModel model{settings.prevalence, critical_value, haplotypes, controls, cases};
  // The LD matrix, its factor and the causal correlations depend only on the window and the causal
  // row; samples that change neither reuse them, bit for bit what recomputing would give.
  bool window_moved = true;
  int32_t causal_count = 0;
  for (const int32_t position : samples) {
    read_relative_risks(causal_stream, position, relative_risk);
    const int32_t cref = causal_index[static_cast<size_t>(position)];
    const bool causal_changed = read_causal_row(reference_stream_causal, cref, haplotypes, causal_row.data());
    window_moved |= window.advance_tag_window(cref);
    if (window_moved) {
      build_ld_matrix(window, ld_matrix.data());
      factor_ld_matrix(ld_matrix.data(), window_size);
    }
    if (window_moved || causal_changed) {
      causal_count = correlate_causal_tags(window, causal_row.data(), causal_tag_r.data());
    }
    window_moved = false;
    draw_tag_noise(random_stream, ld_matrix.data(), window_size, deviates.data(), tag_noise.data());
    score_sample(model, causal_count, relative_risk, causal_tag_r, tag_noise, hit_counters);
  }
  // The streams are done: a file that changed under them gives no table.
  reference_stream_causal.finish();
  window.reference_stream_tags.finish();
  causal_stream.finish();

  print_power_table(hit_counters, controls, cases, causal.rr_sets, settings.samplings);
}

}  // namespace

int main(int argc, char** argv) {
  limit_math_threads();
  ignore_file_size_signal();
  return run_reporting_failures([&] { run(argc, argv); });
}

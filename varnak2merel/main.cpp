// varnak2merel: copies the reference-file lines of the tag SNPs into a file of their own, which is
// then itself a reference file holding only the tags.

#include <cstdint>
#include <vector>

#include "copy_tag_lines.h"
#include "failure.h"
#include "file_helpers.h"
#include "forward_reader.h"
#include "input_guard.h"
#include "output_file.h"
#include "reference_file.h"

namespace {

constexpr const char* kUsage = "usage:\n      ./varnak2merel [reference file] [tag file] [output file]\n";

void run(int argc, char** argv) {
  if (argc != 4) fail(kUsage);
  ignore_file_size_signal();
  const char* reference_path = argv[1];
  const char* tag_path = argv[2];
  const char* output_path = argv[3];

  // Every check comes before the output is opened: a failed run leaves it untouched.
  std::vector<uint64_t> reference_offsets;  // lets the copy pass jump from tag line to tag line
  std::vector<int64_t> shared_line_snps;
  const ReferenceShape reference = check_reference_file(reference_path, &reference_offsets, &shared_line_snps);
  const int32_t tags = count_tags(tag_path);
  std::vector<int32_t> tag_index(static_cast<size_t>(tags));
  read_tag_indices(tag_path, reference.snps, tag_index);
  refuse_shared_tag_lines(tag_index, shared_line_snps);
  ForwardReader reference_stream(reference_path, &reference_offsets);
  refuse_input_as_output(output_path, reference_path, tag_path);

  OutputFile output(output_path);
  copy_tag_lines(reference_stream, tag_index, output);
  output.finish();
}

}  // namespace

int main(int argc, char** argv) {
  return run_reporting_failures([&] { run(argc, argv); });
}

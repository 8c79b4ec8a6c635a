// varnak2merel: copies the reference-file lines of the tag SNPs into a file of their own, which is
// then itself a reference file holding only the tags.

#include <cstdint>
#include <vector>

#include "copy_tag_lines.h"
#include "failure.h"
#include "file_helpers.h"
#include "forward_reader.h"
#include "input_file.h"
#include "input_guard.h"
#include "output_destination.h"
#include "output_file.h"
#include "output_target.h"
#include "reference_file.h"

namespace {

constexpr const char* kUsage = "usage:\n      ./varnak2merel [reference file] [tag file] [output file]\n";

void run(int argc, char** argv) {
  if (argc != 4) fail(kUsage);
  // Every pass opens its file again; each must find the file that the first pass checked.
  InputFile reference_file(argv[1]);
  InputFile tag_file(argv[2]);
  const char* output_path = argv[3];

  // Every check comes before the output is reached: a failed run leaves it untouched.
  std::vector<uint64_t> reference_offsets;  // lets the copy pass jump from tag line to tag line
  std::vector<int64_t> shared_line_snps;
  const ReferenceShape reference = check_reference_file(reference_file, &reference_offsets, &shared_line_snps);
  const int32_t tags = count_tags(tag_file);
  std::vector<int32_t> tag_index(static_cast<size_t>(tags));
  read_tag_indices(tag_file, reference.snps, tag_index);
  refuse_shared_tag_lines(tag_index, shared_line_snps);
  ForwardReader reference_stream(reference_file, &reference_offsets);

  OutputFile output(output_path);
  const InputGuard guard(output_path, {*reference_file.identity(), *tag_file.identity()});
  OutputDestination destination(resolve_output(output_path, guard), output_path);
  output.attach(destination.fd(), destination.replaces_existing());
  copy_tag_lines(reference_stream, tag_index, reference.haplotypes, output);
  reference_stream.finish();
  output.flush();
  destination.finish();
}

}  // namespace

int main(int argc, char** argv) {
  ignore_file_size_signal();
  return run_reporting_failures([&] { run(argc, argv); });
}

// The input checks of varnak, run end to end: every message, the order in which the checks meet
// the arguments and the four files, and the line shapes that the checks must let through.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

const std::string kDir = FIXTURES_DIR "/checks/";

const std::string kUsage =
    "usage:\n      ./varnak [reference file] [tag file] [causal file] [N file] [disease prevalance] "
    "[permarker thres] [window size] [# sampling] [seed]\n";
const std::string kBanner = "#################### Power in percentage (stdev) ######################\n";

const std::string kWindow = "Window size has to be positive\n";
const std::string kSamplings = "Number of samplings has to be positive\n";
const std::string kThreshold = "Per-marker threshold has to be above 0 and below 2\n";
const std::string kPrevalence = "Disease prevalence has to be at least 0 and below 1\n";
const std::string kClampTo3 = "Since window size is larger than # of tags, we set window size = # of tags = 3\n";
const std::string kRefEmpty = "Reference file empty\n";
const std::string kAllele = "Only 0 and 1 are allowed in the reference data\n";
const std::string kHaplotypes = "# of haplotypes has to be the same for all SNPs\n";
const std::string kTagEmpty = "Tag SNP file empty\n";
const std::string kTagIndex =
    "Tag SNP indices have to increase and lie between 1 and the # of SNPs in the reference file\n";
const std::string kCausalEmpty = "Causal SNP file empty\n";
const std::string kRiskCount = "# of relative risks has to be the same for all causal SNPs\n";
const std::string kSpecifyRisk = "Specify relative risk\n";
const std::string kRiskValue = "Relative risks have to be positive numbers\n";
const std::string kCausalIndex =
    "Causal SNP indices cannot decrease and have to lie between 1 and the # of SNPs in the reference file\n";
const std::string kNEmpty = "# of individuals file empty\n";
const std::string kNColumns = "Exactly two columns are required for # of individuals file (control & case)\n";
const std::string kNValues = "# of controls and cases have to be positive and add up to at most 2147483647\n";

// Files that do not exist; each name says which argument it stands for.
const std::string kAbsentRef = kDir + "absent_reference.hap";
const std::string kAbsentTags = kDir + "absent_tags.txt";
const std::string kAbsentCausal = kDir + "absent_causal.txt";
const std::string kAbsentN = kDir + "absent_n.txt";

std::string cannot_read(const std::string& path) { return "Cannot read file " + path + "\n"; }
std::string nul_byte(const std::string& name, int line) {
  return "Input file " + kDir + name + " holds a NUL byte on line " + std::to_string(line) + "\n";
}

// The nine arguments; file names without a '/' are fixtures of this directory. The defaults make
// a run that succeeds: 5 SNPs of 4 haplotypes, tags 1 3 5, causal SNPs 2 and 4, one study size.
struct Nine {
  std::string ref = "ok.hap", tags = "ok_tags.txt", causal = "ok_causal.txt", n = "ok_n.txt";
  std::string prevalence = "0.1", threshold = "0.05", window = "2", samplings = "20", seed = "7";
};

std::string path_of(const std::string& name) { return name.find('/') == std::string::npos ? kDir + name : name; }

std::vector<std::string> args(const Nine& a) {
  return {path_of(a.ref), path_of(a.tags), path_of(a.causal), path_of(a.n), a.prevalence,
          a.threshold,    a.window,        a.samplings,        a.seed};
}

// The same nine arguments with every path absent: a check that fires must come before any opening.
Nine absent_files() {
  Nine a;
  a.ref = kAbsentRef;
  a.tags = kAbsentTags;
  a.causal = kAbsentCausal;
  a.n = kAbsentN;
  return a;
}

Nine absent_with(std::string Nine::*field, const std::string& value) {
  Nine a = absent_files();
  a.*field = value;
  return a;
}

enum class Out { kNothing, kPowerTable };

struct Case {
  std::string name;
  std::vector<std::string> args;
  Out out;
  std::string err;
  int status;
};

Case fails(std::string name, const Nine& a, std::string err) { return {std::move(name), args(a), Out::kNothing, std::move(err), 255}; }
Case runs(std::string name, const Nine& a, std::string err = "") { return {std::move(name), args(a), Out::kPowerTable, std::move(err), 0}; }

Nine with_ref(const std::string& f) { Nine a; a.ref = f; return a; }
Nine with_tags(const std::string& f) { Nine a; a.tags = f; return a; }
Nine with_causal(const std::string& f) { Nine a; a.causal = f; return a; }
Nine with_n(const std::string& f) { Nine a; a.n = f; return a; }

std::vector<Case> cases() {
  std::vector<Case> c;
  using N = Nine;

  // Argument count: the usage text, and nothing is looked at.
  c.push_back({"NoArguments", {}, Out::kNothing, kUsage, 255});
  {
    std::vector<std::string> eight = args(N{});
    eight.pop_back();
    c.push_back({"EightArguments", eight, Out::kNothing, kUsage, 255});
    std::vector<std::string> ten = args(N{});
    ten.push_back("extra");
    c.push_back({"TenArguments", ten, Out::kNothing, kUsage, 255});
  }

  // Numeric arguments, tested before any file is opened (all four paths absent), in the order
  // window size, samplings, threshold, prevalence.
  c.push_back(fails("WindowZero", absent_with(&N::window, "0"), kWindow));
  c.push_back(fails("WindowNegative", absent_with(&N::window, "-5"), kWindow));
  c.push_back(fails("WindowNotANumber", absent_with(&N::window, "abc"), kWindow));
  c.push_back(fails("WindowBeatsEveryLaterArgumentCheck",
                    [] { N a = absent_with(&N::window, "0"); a.samplings = "0"; a.threshold = "0"; a.prevalence = "1"; return a; }(),
                    kWindow));
  c.push_back(fails("SamplingsZero", absent_with(&N::samplings, "0"), kSamplings));
  c.push_back(fails("SamplingsNegative", absent_with(&N::samplings, "-1"), kSamplings));
  c.push_back(fails("SamplingsNotANumber", absent_with(&N::samplings, "many"), kSamplings));
  // Wrapping would make this 1; saturation keeps it negative.
  c.push_back(fails("SamplingsSaturateInsteadOfWrapping", absent_with(&N::samplings, "-4294967295"), kSamplings));
  c.push_back(fails("SamplingsBeatThresholdAndPrevalence",
                    [] { N a = absent_with(&N::samplings, "0"); a.threshold = "0"; a.prevalence = "1"; return a; }(),
                    kSamplings));
  c.push_back(fails("ThresholdZero", absent_with(&N::threshold, "0"), kThreshold));
  c.push_back(fails("ThresholdTwo", absent_with(&N::threshold, "2"), kThreshold));
  c.push_back(fails("ThresholdNegative", absent_with(&N::threshold, "-0.05"), kThreshold));
  c.push_back(fails("ThresholdNotANumberReadsAsZero", absent_with(&N::threshold, "abc"), kThreshold));
  c.push_back(fails("ThresholdNaN", absent_with(&N::threshold, "nan"), kThreshold));
  // The smallest positive double: its half rounds to 0, where the critical value is infinite.
  c.push_back(fails("ThresholdWhoseHalfRoundsToZero", absent_with(&N::threshold, "4.9e-324"), kThreshold));
  c.push_back(runs("ThresholdSmallestAccepted", [] { N a; a.threshold = "1e-323"; return a; }()));
  c.push_back(fails("ThresholdBeatsPrevalence",
                    [] { N a = absent_with(&N::threshold, "2"); a.prevalence = "-1"; return a; }(), kThreshold));
  c.push_back(fails("PrevalenceOne", absent_with(&N::prevalence, "1"), kPrevalence));
  c.push_back(fails("PrevalenceNegative", absent_with(&N::prevalence, "-0.01"), kPrevalence));
  c.push_back(fails("PrevalenceNaN", absent_with(&N::prevalence, "nan"), kPrevalence));
  c.push_back(fails("PrevalenceCheckedBeforeReferenceOpened", absent_with(&N::prevalence, "1.5"), kPrevalence));
  c.push_back(runs("PrevalenceNotANumberReadsAsZero", [] { N a; a.prevalence = "abc"; return a; }()));
  c.push_back(runs("PrevalenceZero", [] { N a; a.prevalence = "0"; return a; }()));
  c.push_back(runs("SeedNotANumberReadsAsZero", [] { N a; a.seed = "seed"; return a; }()));
  c.push_back(runs("WindowTrailingTextIgnored", [] { N a; a.window = "3x"; return a; }()));
  c.push_back(runs("WindowLeadingBlankSkipped", [] { N a; a.window = " 7"; return a; }(), kClampTo3));
  // Wrapping would make this 1 (no warning); saturation makes it 2147483647, clamped to 3.
  c.push_back(runs("WindowSaturatesInsteadOfWrapping", [] { N a; a.window = "4294967297"; return a; }(), kClampTo3));

  // Window clamp: a warning only when W exceeds the number of tags, and the run goes on.
  c.push_back(runs("WindowAboveTagCountIsClamped", [] { N a; a.window = "5"; return a; }(), kClampTo3));
  c.push_back(runs("WindowEqualToTagCountNoWarning", [] { N a; a.window = "3"; return a; }()));
  c.push_back(fails("NFileFailureComesAfterClampWarning", [] { N a; a.window = "5"; a.n = kAbsentN; return a; }(),
                    kClampTo3 + cannot_read(kAbsentN)));

  // Opening order: reference, tags, causal, N; a missing file stops the run before later ones.
  c.push_back(fails("ReferenceMissing", absent_files(), cannot_read(kAbsentRef)));
  c.push_back(fails("TagsMissing", absent_with(&N::ref, "ok.hap"), cannot_read(kAbsentTags)));
  c.push_back(fails("CausalMissing", [] { N a = absent_files(); a.ref = "ok.hap"; a.tags = "ok_tags.txt"; return a; }(),
                    cannot_read(kAbsentCausal)));
  c.push_back(fails("NMissing", with_n(kAbsentN), cannot_read(kAbsentN)));

  // Reference file.
  c.push_back(fails("RefZeroBytes", with_ref("ref_empty.hap"), kRefEmpty));
  c.push_back(fails("RefOnlyCommentsAndBlanks", with_ref("ref_only_comments_and_blanks.hap"), kRefEmpty));
  c.push_back(fails("RefHaplotypeCountChanges", with_ref("ref_haplotype_count_changes.hap"), kHaplotypes));
  // The bad allele is reported even though the line also has the wrong number of tokens.
  c.push_back(fails("RefThirdAlleleIs2", with_ref("ref_third_allele_is_2.hap"), kAllele));
  c.push_back(fails("RefHashAsSecondAllele", with_ref("ref_hash_as_second_allele.hap"), kAllele));
  c.push_back(fails("RefFirstAlleleIs2", with_ref("ref_first_allele_is_2.hap"), kAllele));
  c.push_back(fails("RefAllele2DeepInLongLine", with_ref("ref_allele_2_deep_in_long_line.hap"), kAllele));
  c.push_back(fails("RefCrlfBlankBeforeCr", with_ref("ref_crlf_blank_before_cr.hap"), kAllele));
  // The empty CR-LF line is a data line whose only token is the CR, which is no allele.
  c.push_back(fails("RefCrlfEmptyLineIsADataLine", with_ref("ref_crlf_empty_line.hap"), kAllele));
  c.push_back(runs("RefCrlfAccepted", with_ref("ref_crlf.hap")));
  c.push_back(runs("RefMultiCharacterAllelesAccepted", with_ref("ref_multichar_alleles.hap")));
  c.push_back(runs("RefCommentAndBlankLinesSkipped", with_ref("ref_comments_and_blank_lines.hap")));
  // Tag 5 names the last line, so the run only succeeds when that line counts as a SNP.
  c.push_back(runs("RefLastLineWithoutNewlineCounts", with_ref("ref_no_final_newline.hap")));

  // A line that begins with NUL bytes, as a crash can leave it, would otherwise read as blank and
  // move every later SNP up one index.
  c.push_back(fails("RefNulBlockStartsLine", with_ref("ref_nul_block_starts_line.hap"), nul_byte("ref_nul_block_starts_line.hap", 3)));

  // Tag file.
  c.push_back(fails("TagsZeroBytes", with_tags("tags_empty.txt"), kTagEmpty));
  c.push_back(fails("TagsOnlyComments", with_tags("tags_only_comments.txt"), kTagEmpty));
  c.push_back(runs("TagsCrlfAccepted", with_tags("tags_crlf.txt")));
  c.push_back(runs("TagsLastLineWithoutNewline", with_tags("tags_no_final_newline.txt")));
  // The CR-only line is a tag whose index reads as 0.
  c.push_back(fails("TagsCrlfEmptyLineIsATagWithIndexZero", with_tags("tags_crlf_empty_line.txt"), kTagIndex));
  c.push_back(fails("TagIndexZero", with_tags("tags_index_zero.txt"), kTagIndex));
  c.push_back(fails("TagsNulByte", with_tags("tags_nul.txt"), nul_byte("tags_nul.txt", 2)));
  c.push_back(fails("TagBeyondLastSnp", with_tags("tags_beyond_last_snp.txt"), kTagIndex));
  c.push_back(fails("TagsEqual", with_tags("tags_equal.txt"), kTagIndex));
  // Index checks belong to the loading passes, which start only after the N file is checked.
  c.push_back(fails("TagIndexCheckedAfterNFile", [] { N a; a.tags = "tags_index_zero.txt"; a.n = kAbsentN; return a; }(),
                    cannot_read(kAbsentN)));

  // Causal file.
  c.push_back(fails("CausalZeroBytes", with_causal("causal_empty.txt"), kCausalEmpty));
  c.push_back(fails("CausalOnlyComments", with_causal("causal_only_comments.txt"), kCausalEmpty));
  c.push_back(fails("CausalOnlyIndices", with_causal("causal_only_indices.txt"), kSpecifyRisk));
  c.push_back(fails("CausalIndexOnlyThenOneRisk", with_causal("causal_index_then_one_rr.txt"), kRiskCount));
  c.push_back(fails("CausalCrOnlyLineHasNoRisk", with_causal("causal_cr_only_line.txt"), kRiskCount));
  c.push_back(fails("CausalRiskIsNote", with_causal("causal_rr_is_note.txt"), kRiskValue));
  c.push_back(fails("CausalRiskOverflowsDouble", with_causal("causal_rr_1e309.txt"), kRiskValue));
  c.push_back(fails("CausalRiskInf", with_causal("causal_rr_inf.txt"), kRiskValue));
  c.push_back(fails("CausalRiskNaN", with_causal("causal_rr_nan.txt"), kRiskValue));
  c.push_back(fails("CausalRiskNegative", with_causal("causal_rr_negative.txt"), kRiskValue));
  c.push_back(fails("CausalRiskZeroOnSecondLine", with_causal("causal_rr_zero_on_second_line.txt"), kRiskValue));
  c.push_back(fails("CausalNulByte", with_causal("causal_nul.txt"), nul_byte("causal_nul.txt", 2)));
  c.push_back(runs("CausalCrlfAccepted", with_causal("causal_crlf.txt")));
  c.push_back(runs("CausalEqualIndicesAccepted", with_causal("causal_equal_indices.txt")));
  c.push_back(runs("CausalLastLineWithoutNewline", with_causal("causal_no_final_newline.txt")));
  c.push_back(fails("CausalIndicesDecrease", with_causal("causal_decreasing.txt"), kCausalIndex));
  c.push_back(fails("CausalIndexZero", with_causal("causal_index_zero.txt"), kCausalIndex));
  c.push_back(fails("CausalBeyondLastSnp", with_causal("causal_beyond_last_snp.txt"), kCausalIndex));
  c.push_back(fails("CausalAndNBothFaultyOnlyCausalReported",
                    [] { N a; a.causal = "causal_only_indices.txt"; a.n = "n_three_columns.txt"; return a; }(),
                    kSpecifyRisk));

  // N file.
  c.push_back(fails("NZeroBytes", with_n("n_empty.txt"), kNEmpty));
  c.push_back(fails("NOnlyComments", with_n("n_only_comments.txt"), kNEmpty));
  c.push_back(fails("NOneColumn", with_n("n_one_column.txt"), kNColumns));
  c.push_back(fails("NThreeColumns", with_n("n_three_columns.txt"), kNColumns));
  c.push_back(fails("NCommaJoined", with_n("n_comma_joined.txt"), kNColumns));
  c.push_back(fails("NCrOnlyLine", with_n("n_cr_only_line.txt"), kNColumns));
  c.push_back(fails("NBlankBeforeCr", with_n("n_blank_before_cr.txt"), kNColumns));
  c.push_back(fails("NZeroControls", with_n("n_zero_controls.txt"), kNValues));
  c.push_back(fails("NNegativeCases", with_n("n_negative_cases.txt"), kNValues));
  c.push_back(fails("NSumOverLimit", with_n("n_sum_over_limit.txt"), kNValues));
  // Wrapping would read 1215752191 controls, a valid count; saturation reads 2147483647.
  c.push_back(fails("NControlsBeyond32Bits", with_n("n_controls_beyond_32_bits.txt"), kNValues));
  c.push_back(fails("NNulByte", with_n("n_nul.txt"), nul_byte("n_nul.txt", 3)));
  c.push_back(runs("NSumAtLimitAccepted", with_n("n_sum_at_limit.txt")));
  c.push_back(runs("NCrlfAccepted", with_n("n_crlf.txt")));
  c.push_back(runs("NLastLineWithoutNewline", with_n("n_no_final_newline.txt")));

  c.push_back(runs("AllFilesValid", N{}));
  return c;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class VarnakChecks : public ::testing::TestWithParam<Case> {};

TEST_P(VarnakChecks, MessageStatusAndOutput) {
  const Case& c = GetParam();
  const ProgramResult r = run_program(VARNAK_BIN, c.args);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.err, c.err);
  if (c.out == Out::kNothing) {
    EXPECT_EQ(r.out, "");
  } else {
    EXPECT_EQ(r.out.substr(0, kBanner.size()), kBanner) << r.out;
  }
}

INSTANTIATE_TEST_SUITE_P(All, VarnakChecks, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace

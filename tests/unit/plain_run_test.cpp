// The real program's tables against the plain computation, byte for byte, on the bundled example
// and on generated designs full of format quirks, perfect LD and long lines.

#include "plain_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

struct RunCase {
  const char* prevalence;
  const char* threshold;
  const char* window;
  const char* samplings;
  const char* seed;
};

// Runs varnak and the plain computation with the same arguments; both must print the same bytes.
void expect_same_output(const std::string& reference, const std::string& tags, const std::string& causal,
                        const std::string& n, const RunCase& run) {
  const std::vector<std::string> arguments = {reference,     tags,          causal,       n,       run.prevalence,
                                              run.threshold, run.window, run.samplings, run.seed};
  SCOPED_TRACE(std::string("prevalence ") + run.prevalence + ", threshold " + run.threshold + ", W " + run.window +
               ", T " + run.samplings + ", seed " + run.seed);
  const PlainOutput expected = plain_power_table(arguments);
  const ProgramResult got = run_program(VARNAK_BIN, arguments);
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.err, expected.err);
  EXPECT_EQ(got.out, expected.out);
}

struct Design {
  std::string reference;
  std::string tags;
  std::string causal;
  std::string n;
};

void check_design(const Design& design, const std::vector<RunCase>& runs) {
  const ScratchDir dir;
  write_file(dir.file("reference.hap"), design.reference);
  write_file(dir.file("tags.txt"), design.tags);
  write_file(dir.file("causal.txt"), design.causal);
  write_file(dir.file("n.txt"), design.n);
  for (const RunCase& run : runs) {
    expect_same_output(dir.file("reference.hap"), dir.file("tags.txt"), dir.file("causal.txt"), dir.file("n.txt"), run);
  }
}

// ---- A small deterministic generator of haplotype panels ----

class Generator {
 public:
  explicit Generator(uint32_t seed) : engine_(seed) {}
  uint32_t below(uint32_t n) { return static_cast<uint32_t>(engine_() % n); }

  // K alleles, each '1' with probability percent / 100.
  std::string row(int haplotypes, uint32_t percent) {
    std::string alleles(static_cast<size_t>(haplotypes), '0');
    for (char& allele : alleles) allele = below(100) < percent ? '1' : '0';
    return alleles;
  }

 private:
  std::mt19937 engine_;
};

std::string complement(std::string alleles) {
  for (char& allele : alleles) allele = allele == '1' ? '0' : '1';
  return alleles;
}

enum class Style {
  kPlain,         // "a a a\n", the usual shape
  kTabs,          // tab separators
  kWideGaps,      // " \t " separators, so the line is three times as long
  kCrLf,          // CR-LF line end: the CR sticks to the last token
  kOddTokens,     // tokens such as 10, 1x, 0.5 and 01, of which only the first character counts
  kLeadingBlanks, // blanks and a tab before the first token
  kNoNewline,     // the last line of a file, without its newline
};

std::string render(const std::string& alleles, Style style, Generator& generator) {
  static const char* const kOnes[] = {"1", "10", "1x", "11"};
  static const char* const kZeros[] = {"0", "0.5", "01", "00"};
  std::string line = style == Style::kLeadingBlanks ? "  \t " : "";
  const char* gap = style == Style::kTabs ? "\t" : style == Style::kWideGaps ? " \t " : " ";
  for (size_t k = 0; k < alleles.size(); ++k) {
    if (k > 0) line += gap;
    if (style == Style::kOddTokens) {
      line += (alleles[k] == '1' ? kOnes : kZeros)[generator.below(4)];
    } else {
      line += alleles[k];
    }
  }
  if (style == Style::kCrLf) line += "\r\n";
  else if (style != Style::kNoNewline) line += '\n';
  return line;
}

// Lines that are no data lines: comments, empty lines and lines of blanks and tabs.
const char* const kFillers[] = {"# a comment line\n", "   #indented 1 0 1\n", "\n", " \t \n", "#\n"};

// ---- The designs ----

// 64 SNPs of 37 haplotypes in every line shape, with copied and complemented rows (LD of 1 and -1,
// also three tags in one LD clique), monomorphic rows, tags at adjacent indices, causal SNPs before
// the first tag and after the last, causal lines sharing a SNP index, and relative risks and study
// sizes in unusual spellings.
Design quirky_design() {
  Generator generator(20240611);
  constexpr int kHaplotypes = 37;
  constexpr int kSnps = 64;
  std::vector<std::string> rows;
  for (int i = 0; i < kSnps; ++i) {  // i is the 0-based SNP index
    switch (i) {
      case 3: case 4: case 13: case 39: rows.push_back(rows[static_cast<size_t>(i - 1)]); break;
      case 5: rows.push_back(complement(rows[3])); break;
      case 14: rows.push_back(rows[13]); break;
      case 30: rows.push_back(complement(rows[29])); break;
      case 7: rows.push_back(std::string(kHaplotypes, '0')); break;
      case 20: rows.push_back(std::string(kHaplotypes, '1')); break;
      case 25: {
        std::string single(kHaplotypes, '0');
        single[11] = '1';
        rows.push_back(single);
        break;
      }
      case 43: {
        std::string all_but_one(kHaplotypes, '1');
        all_but_one[30] = '0';
        rows.push_back(all_but_one);
        break;
      }
      default: rows.push_back(generator.row(kHaplotypes, 5 + generator.below(90)));
    }
  }
  const Style styles[] = {Style::kPlain, Style::kTabs,      Style::kCrLf,         Style::kPlain,
                          Style::kOddTokens, Style::kWideGaps, Style::kLeadingBlanks};
  Design design;
  design.reference = "# quirky panel: 37 haplotypes\n";
  for (int i = 0; i < kSnps; ++i) {
    if (generator.below(4) == 0) design.reference += kFillers[generator.below(5)];
    const Style style = i == kSnps - 1 ? Style::kNoNewline : styles[generator.below(7)];
    design.reference += render(rows[static_cast<size_t>(i)], style, generator);
  }
  design.tags =
      "# tag SNPs\n4\n5 rs17\n+6\n\n9.9\n\t12\n13\r\n14 \t extra\n15\n# gap\n21\n22\n26\n30\r\n31\n"
      "35\n40\n41\n44\n48\n52\n53\n57\n58\n";
  design.causal =
      "# index, then one relative risk per RR set\n"
      "1 1.2 1.5 2.0 0.5\n"
      "2\t1.2\t1.5\t2.0\t0.5\n"
      "3 1.0 1e0 +2 .75\n"
      "5 1.2 1.5 2.0 0.5\n"
      "5 3. 1.50 2.5 0.25\n"
      "8 1.2 1.5 2.0 0.5\n"
      "\n"
      "10 1.2 1.5 2.0 0.5\r\n"
      "14 1.2 1.5 2.0 0.5\n"
      "14 1.2 1.5 2.0 0.5\n"
      "14 2.0 2.0 2.0 2.0\n"
      "  # indented comment\n"
      "21 1.2 1.5 2.0 0.5\n"
      "26 1.2 1.5 2.0 0.5\n"
      "30 1.2 1.5 2.0 0.5\n"
      "33 3.0 1.5 2.0 0.5\n"
      "40 1.2 1.5 2.0 0.5\n"
      "44 1.2 1.5 4.0 0.5\n"
      "47 1.2 1.5 2.0 0.5\n"
      "52 1.2 1.5 2.0 0.5\n"
      "58 1.2 1.5 2.0 0.5\n"
      "60 1.2 1.5 2.0 0.5\n"
      "63 1.2 1.5 2.0 0.5\n"
      "64 1.2 1.5 2.0 0.5\n"
      "64 4.0 0.5 1.1 1.3\n"
      "# trailing comment\n";
  design.n = "# controls cases\n500 500\n1000\t2000\r\n  \n1 1\n40.9 1e3\n500 500\n200 100\n";
  return design;
}

// K = 70,001: every line is longer than half a read block, one is longer than a whole block
// (" \t " separators), and a comment line longer than a block sits between SNPs.
Design long_line_design() {
  Generator generator(77);
  constexpr int kHaplotypes = 70001;
  constexpr int kSnps = 30;
  Design design;
  std::vector<std::string> rows;
  for (int i = 0; i < kSnps; ++i) {
    if (i == 6 || i == 16) rows.push_back(rows.back());
    else if (i == 3) rows.push_back(complement(rows[2]));
    else rows.push_back(generator.row(kHaplotypes, 10 + generator.below(80)));
    Style style = Style::kPlain;
    if (i == 5) style = Style::kWideGaps;
    if (i == 9) style = Style::kTabs;
    if (i == 12) style = Style::kCrLf;
    if (i == 17) style = Style::kOddTokens;
    if (i == 22) style = Style::kLeadingBlanks;
    if (i == 20) design.reference += "#" + std::string(300000, 'c') + "\n";
    if (i == 10) design.reference += "\n \t\n";
    design.reference += render(rows.back(), style, generator);
  }
  design.tags = "2\n3\n4\n8\n11\n15\n16\n17\n20\n24\n27\n";
  design.causal = "1 1.1 1.3\n3 1.1 1.3\n3 2 2\n9 1.1 1.3\n15 1.1 1.3\n17 1.2 1.4\n22 1.1 1.3\n30 1.1 1.3\n";
  design.n = "1000 1000\n5000 5000\n";
  return design;
}

// A physical line of more than 19,999,999 characters arrives in two pieces, each a data line (two
// SNPs); a line of exactly 19,999,999 characters before its newline is one SNP.
Design read_limit_design() {
  constexpr size_t kPiece = 19999999;
  auto padded = [](std::string alleles) {
    alleles.resize(kPiece, ' ');
    return alleles;
  };
  Design design;
  design.reference = "1 0 1 1 0\n"
                     "0 1 1 0 0\n" +
                     padded("1 1 0 0 1") + "0 0 1 1 1\n" +  // SNPs 3 and 4
                     padded("0 1 0 1 0") + "\n" +           // SNP 5
                     "1 1 1 0 0\n"
                     "0 0 0 1 1\n" +
                     std::string(kPiece, ' ') + "1 0 0 1 1\n";  // SNP 8, after a piece of blanks
  design.tags = "2\n4\n5\n7\n8\n";
  design.causal = "1 1.5 3\n3 1.5 3\n4 1.5 3\n5 1.5 3\n6 1.5 3\n7 1.5 3\n8 1.5 3\n";
  design.n = "100 100\n2000 3000\n";
  return design;
}

TEST(PlainRun, BundledExampleMatches) {
  const std::string examples = EXAMPLES_DIR;
  // W = 100 is wider than the 88 tags: clamped, with the warning.
  const RunCase runs[] = {
      {"0.1", "0.0001", "20", "2000", "1"}, {"0.1", "0.0001", "1", "2000", "2"},
      {"0.1", "0.0001", "2", "1500", "3"},  {"0.05", "0.001", "5", "2000", "12345"},
      {"0.1", "0.05", "3", "1000", "-1"},   {"0.01", "0.0001", "100", "150", "0"},
  };
  for (const RunCase& run : runs) {
    expect_same_output(examples + "/reference.hap", examples + "/tags.txt", examples + "/causal.txt",
                       examples + "/n.txt", run);
  }
}

TEST(PlainRun, QuirkyPanelMatches) {
  check_design(quirky_design(), {
                                    {"0.1", "0.05", "1", "400", "5"},
                                    {"0.1", "0.001", "2", "400", "6"},
                                    {"0.05", "0.01", "3", "400", "7"},
                                    {"0.1", "0.0001", "4", "400", "8"},
                                    {"0.2", "0.05", "5", "400", "9"},
                                    {"0.1", "0.01", "8", "300", "10"},
                                    {"0.1", "0.01", "22", "200", "11"},  // W = NT
                                    {"0.1", "0.01", "30", "200", "12"},  // W > NT
                                });
}

TEST(PlainRun, SingleCausalLineMatches) {
  Design design = quirky_design();
  design.causal = "# one candidate only\n\n33 1.2 2.0 0.8\n# after it\n";
  check_design(design, {{"0.1", "0.05", "4", "1", "3"}, {"0.1", "0.05", "4", "37", "4"}});
}

TEST(PlainRun, LongLinesAcrossReadBlocksMatch) {
  check_design(long_line_design(), {
                                       {"0.1", "0.01", "1", "60", "21"},
                                       {"0.1", "0.01", "3", "60", "22"},
                                       {"0.1", "0.05", "4", "60", "23"},
                                   });
}

TEST(PlainRun, LinesSplitAtTheReadLimitMatch) {
  check_design(read_limit_design(), {{"0.1", "0.05", "2", "40", "31"}, {"0.1", "0.05", "3", "40", "32"}});
}

}  // namespace

namespace {

// Random valid designs: line lengths on both sides of the streams' jump distance and of the read
// block, tags and causal SNPs at random gaps, repeated causal indices, mixed line shapes, and
// windows from 1 to wider than the tag list.
Design random_design(Generator& generator, int haplotypes, int snps) {
  Design design;
  std::vector<std::string> rows;
  for (int i = 0; i < snps; ++i) {
    const uint32_t kind = generator.below(10);
    if (kind == 0 && !rows.empty()) rows.push_back(rows[generator.below(static_cast<uint32_t>(rows.size()))]);
    else if (kind == 1 && !rows.empty()) rows.push_back(complement(rows.back()));
    else rows.push_back(generator.row(haplotypes, 1 + generator.below(98)));
    const uint32_t shape = generator.below(20);
    Style style = Style::kPlain;
    if (shape == 0) style = Style::kTabs;
    if (shape == 1) style = Style::kCrLf;
    if (shape == 2) style = Style::kOddTokens;
    if (shape == 3) style = Style::kLeadingBlanks;
    if (shape == 4) design.reference += kFillers[generator.below(5)];
    if (i == snps - 1 && generator.below(2) == 0) style = Style::kNoNewline;
    design.reference += render(rows.back(), style, generator);
  }
  // Tags: each SNP with a probability drawn per design, at least one.
  const uint32_t tag_percent = 5 + generator.below(60);
  for (int i = 1; i <= snps; ++i) {
    if (generator.below(100) < tag_percent || (i == snps && design.tags.empty())) {
      design.tags += std::to_string(i) + (generator.below(8) == 0 ? " rs\n" : "\n");
    }
  }
  // Causal SNPs: non-decreasing, some repeated with other relative risks.
  const int causal_lines = 1 + static_cast<int>(generator.below(40));
  std::vector<int> causal_snps;
  for (int i = 0; i < causal_lines; ++i) causal_snps.push_back(1 + static_cast<int>(generator.below(snps)));
  std::sort(causal_snps.begin(), causal_snps.end());
  const int risks = 1 + static_cast<int>(generator.below(3));
  for (const int snp : causal_snps) {
    design.causal += std::to_string(snp);
    for (int m = 0; m < risks; ++m) {
      design.causal += ' ';
      design.causal += std::to_string(0.5 + 0.25 * generator.below(10));
    }
    design.causal += "\n";
  }
  const int sizes = 1 + static_cast<int>(generator.below(3));
  for (int k = 0; k < sizes; ++k) {
    design.n += std::to_string(50 + generator.below(3000)) + " " + std::to_string(50 + generator.below(3000)) + "\n";
  }
  return design;
}

TEST(PlainRun, RandomDesignsMatch) {
  Generator generator(4242);
  // Haplotype counts around 64-bit words, lines near and beyond the 16 KB jump distance (K above
  // 8,192) and beyond the 256 KB read block (K above 131,072).
  const int haplotype_counts[] = {1, 2, 63, 64, 65, 130, 900, 5000, 9000, 20000, 140000};
  for (int design_number = 0; design_number < 22; ++design_number) {
    const int haplotypes = haplotype_counts[design_number % std::size(haplotype_counts)];
    const int snps = haplotypes > 10000 ? 12 + static_cast<int>(generator.below(20))
                                        : 20 + static_cast<int>(generator.below(200));
    SCOPED_TRACE("design " + std::to_string(design_number) + ", K " + std::to_string(haplotypes));
    const Design design = random_design(generator, haplotypes, snps);
    const std::string window = std::to_string(1 + generator.below(12));
    const std::string samplings = std::to_string(1 + generator.below(haplotypes > 10000 ? 60 : 400));
    const std::string seed = std::to_string(static_cast<int32_t>(generator.below(4000000000u)));
    check_design(design, {{"0.1", "0.01", window.c_str(), samplings.c_str(), seed.c_str()}});
  }
}

}  // namespace

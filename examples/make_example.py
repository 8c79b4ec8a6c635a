#!/usr/bin/env python3
"""Builds the bundled example inputs of varnak from a phased haplotype file.

Usage: python3 examples/make_example.py [phased.haps.gz]

The input is a SHAPEIT/Eagle-style .haps file (gzipped or plain): one line per SNP with
chromosome, SNP id, position, allele A, allele B, then one 0/1 allele per haplotype. The
default is the chromosome 21 example shipped with Debian's bio-eagle-examples package.

Writes, next to this script:
  reference.hap  the first SNPS_KEPT SNPs, haplotype columns only, one line per SNP;
  tags.txt       every TAG_STEP-th SNP among those with minor allele frequency >= MIN_MAF;
  causal.txt     every SNP with minor allele frequency >= MIN_MAF, with the relative risks;
  n.txt          the study sizes (controls cases).

The output depends only on the input file; nothing is random.
"""

import gzip
import os
import sys

DEFAULT_INPUT = "/usr/share/doc/bio-eagle/examples/phased.haps.gz"
SNPS_KEPT = 600
MIN_MAF = 0.05
TAG_STEP = 5
RELATIVE_RISKS = ("1.2", "1.5", "2.0")
STUDY_SIZES = ((500, 500), (1000, 1000), (2000, 2000))
LEADING_COLUMNS = 5


def open_text(path):
    with open(path, "rb") as probe:
        magic = probe.read(2)
    if magic == b"\x1f\x8b":
        return gzip.open(path, "rt", encoding="ascii", newline="")
    return open(path, "rt", encoding="ascii", newline="")


def read_haplotype_rows(path, count):
    """Returns the allele columns of the first `count` SNPs, each a list of '0'/'1' strings."""
    rows = []
    width = None
    with open_text(path) as stream:
        for number, line in enumerate(stream, start=1):
            fields = line.split()
            if not fields:
                continue
            alleles = fields[LEADING_COLUMNS:]
            if not alleles:
                sys.exit(f"{path}:{number}: no haplotype columns")
            if any(a not in ("0", "1") for a in alleles):
                sys.exit(f"{path}:{number}: an allele other than 0 or 1")
            if width is None:
                width = len(alleles)
            elif len(alleles) != width:
                sys.exit(f"{path}:{number}: {len(alleles)} haplotypes, expected {width}")
            rows.append(alleles)
            if len(rows) == count:
                break
    if len(rows) < count:
        sys.exit(f"{path}: only {len(rows)} SNPs, {count} needed")
    return rows


def minor_allele_frequency(alleles):
    p = alleles.count("1") / len(alleles)
    return min(p, 1.0 - p)


def write_lines(path, lines):
    with open(path, "w", encoding="ascii", newline="\n") as out:
        for line in lines:
            out.write(line + "\n")


def main(argv):
    if len(argv) > 2:
        sys.exit("usage: python3 examples/make_example.py [phased.haps.gz]")
    source = argv[1] if len(argv) == 2 else DEFAULT_INPUT
    here = os.path.dirname(os.path.abspath(__file__))

    rows = read_haplotype_rows(source, SNPS_KEPT)
    # 1-based SNP indices, as the input formats count them.
    common = [i for i, alleles in enumerate(rows, start=1)
              if minor_allele_frequency(alleles) >= MIN_MAF]
    tags = common[::TAG_STEP]

    write_lines(os.path.join(here, "reference.hap"), (" ".join(a) for a in rows))
    write_lines(os.path.join(here, "tags.txt"),
                [f"# tag SNPs: every {TAG_STEP}th SNP with MAF >= {MIN_MAF} "
                 f"(1-based line index in reference.hap)"]
                + [str(i) for i in tags])
    write_lines(os.path.join(here, "causal.txt"),
                [f"{i} {' '.join(RELATIVE_RISKS)}" for i in common])
    write_lines(os.path.join(here, "n.txt"),
                [f"{controls} {cases}" for controls, cases in STUDY_SIZES])

    print(f"{len(rows)} SNPs x {len(rows[0])} haplotypes, {len(common)} with MAF >= {MIN_MAF}, "
          f"{len(tags)} tags", file=sys.stderr)


if __name__ == "__main__":
    main(sys.argv)

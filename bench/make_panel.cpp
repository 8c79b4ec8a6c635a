// make_panel OUTDIR HAPLOTYPES SNPS TAGS CAUSALS SEED
//
// Writes a deterministic synthetic reference panel with linkage disequilibrium
// and a realistic allele-frequency spectrum, plus tag, causal and study-size
// files for benchmarking:
//   OUTDIR/reference.hap  one line per SNP, K blank-separated '0'/'1'
//   OUTDIR/tags.txt       TAGS strictly increasing 1-based SNP indices
//   OUTDIR/causal.txt     CAUSALS ascending indices, each with RRs 1.2 1.5 2.0
//   OUTDIR/n.txt          controls and cases per study size
//
// Model (a Li-Stephens style mosaic): every haplotype copies one of a few
// founders together with a private position ("key") inside that founder's
// lineage, and jumps to a fresh founder and key with a small, hotspot-varying
// probability per SNP. A SNP's derived allele is carried by a set of whole
// founders plus an interval of keys of one more founder, sized so that the
// derived-allele frequency follows a 1/f spectrum. Founder sets drift slowly
// along the chromosome and common SNPs often repeat their set's latest
// pattern, so neighbouring common SNPs share carriers. Rare point mutations
// are sprinkled on top.
//
// Only the raw output of std::mt19937_64 is used (the distributions are
// written out here, needing just log/exp), so the same arguments give the
// same bytes.

#include <algorithm>
#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct ModelParameters {
    int founders = 20;                 // at most 64: carrier sets are bit masks
    int lineages = 3;                  // drifting founder sets shared by common SNPs
    double lineage_swap = 0.2;         // chance a lineage trades one founder per use
    double lineage_repeat = 0.6;       // chance a common SNP repeats its lineage's last pattern
    double hotspot_chance = 0.01;      // chance a SNP sits at a recombination hotspot
    double hotspot_switch = 0.15;      // per-haplotype founder switch at a hotspot
    double background_switch = 0.001;  // per-haplotype founder switch elsewhere
    double mutation_rate = 2e-5;       // per-allele chance of a private flip
    double common_maf = 0.05;
};

struct PanelRequest {
    std::filesystem::path out_dir;
    int haplotypes = 0;
    int snps = 0;
    int tags = 0;
    int causals = 0;
    std::uint64_t seed = 0;
};

// Random draws built on the raw 64-bit engine output only.
class Random {
public:
    explicit Random(std::uint64_t seed) : engine_(seed) {}

    double uniform() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }

    int below(int n) { return static_cast<int>(uniform() * n); }

    bool chance(double p) { return uniform() < p; }

    // Failures before the first success of a Bernoulli(p) sequence.
    std::int64_t geometric_skip(double p) {
        const double u = 1.0 - uniform();  // in (0, 1]
        return static_cast<std::int64_t>(std::log(u) / std::log1p(-p));
    }

private:
    std::mt19937_64 engine_;
};

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

FileHandle open_for_writing(const std::filesystem::path& path) {
    FileHandle file(std::fopen(path.c_str(), "wb"));
    if (!file) throw std::runtime_error("cannot write to " + path.string());
    return file;
}

// Collects bytes in a large block and hands them to fwrite when full.
class BufferedWriter {
public:
    explicit BufferedWriter(const std::filesystem::path& path)
        : path_(path), file_(open_for_writing(path)) {
        buffer_.reserve(capacity);
    }

    void write(const char* data, std::size_t size) {
        if (buffer_.size() + size > capacity) flush();
        if (size > capacity) {
            put(data, size);
            return;
        }
        buffer_.insert(buffer_.end(), data, data + size);
    }

    void write(const std::string& text) { write(text.data(), text.size()); }

    std::uint64_t bytes_written() const { return total_ + buffer_.size(); }

    void close() {
        flush();
        if (std::fclose(file_.release()) != 0)
            throw std::runtime_error("cannot finish writing " + path_.string());
    }

private:
    static constexpr std::size_t capacity = 1 << 20;

    void flush() {
        put(buffer_.data(), buffer_.size());
        buffer_.clear();
    }

    void put(const char* data, std::size_t size) {
        if (size != 0 && std::fwrite(data, 1, size, file_.get()) != size)
            throw std::runtime_error("cannot write to " + path_.string());
        total_ += size;
    }

    std::filesystem::path path_;
    FileHandle file_;
    std::vector<char> buffer_;
    std::uint64_t total_ = 0;
};

// Which haplotypes carry the derived allele at one SNP: whole founders in
// `carriers`, plus keys in [start, start + width) (mod 1) of `partial_founder`.
struct CarrierPattern {
    std::uint64_t carriers = 0;
    int partial_founder = 0;
    double start = 0.0;
    double width = 0.0;
};

int pick_bit(std::uint64_t mask, int rank) {
    for (; rank > 0; --rank) mask &= mask - 1;
    return std::countr_zero(mask);
}

int pick_member(std::uint64_t mask, Random& random) {
    return pick_bit(mask, random.below(std::popcount(mask)));
}

int pick_non_member(std::uint64_t mask, int founders, Random& random) {
    const std::uint64_t all = founders == 64 ? ~0ULL : (1ULL << founders) - 1;
    return pick_member(all & ~mask, random);
}

// Grows or shrinks a drifting founder set to `size` members, sometimes
// trading one member so that distant SNPs lose their shared carriers.
std::uint64_t drift_founders(std::uint64_t& lineage, int size, const ModelParameters& model,
                             Random& random) {
    while (std::popcount(lineage) > size) lineage &= ~(1ULL << pick_member(lineage, random));
    while (std::popcount(lineage) < size)
        lineage |= 1ULL << pick_non_member(lineage, model.founders, random);
    if (size > 0 && size < model.founders && random.chance(model.lineage_swap)) {
        const int out = pick_member(lineage, random);
        const int in = pick_non_member(lineage, model.founders, random);
        lineage = (lineage & ~(1ULL << out)) | (1ULL << in);
    }
    return lineage;
}

class PanelModel {
public:
    PanelModel(int haplotypes, const ModelParameters& model, Random& random)
        : model_(model), random_(random), founder_(haplotypes), key_(haplotypes),
          lineages_(model.lineages) {
        for (int h = 0; h < haplotypes; ++h) restart_copy(h);
    }

    // Moves every haplotype one SNP along: some jump to a new founder.
    void recombine() {
        const double p = random_.chance(model_.hotspot_chance) ? model_.hotspot_switch
                                                               : model_.background_switch;
        const auto count = static_cast<std::int64_t>(founder_.size());
        for (std::int64_t h = random_.geometric_skip(p); h < count;
             h += 1 + random_.geometric_skip(p))
            restart_copy(static_cast<int>(h));
    }

    // Draws a derived-allele frequency from a 1/f density on [1/K, 1 - 1/K]
    // and the carrier pattern that realises it on average.
    CarrierPattern next_pattern() {
        const double k = static_cast<double>(founder_.size());
        const double frequency = std::exp(-std::log(k) + random_.uniform() * std::log(k - 1.0));
        const double scaled = frequency * model_.founders;
        const int whole = std::min(static_cast<int>(scaled), model_.founders - 1);
        CarrierPattern pattern;
        Lineage* lineage = nullptr;
        if (whole > 0) {
            lineage = &lineages_[random_.below(model_.lineages)];
            // Runs of SNPs on one genealogical branch share their carriers.
            if (lineage->used && random_.chance(model_.lineage_repeat)) return lineage->last;
            pattern.carriers = drift_founders(lineage->founders, whole, model_, random_);
        }
        pattern.partial_founder = pick_non_member(pattern.carriers, model_.founders, random_);
        pattern.start = random_.uniform();
        pattern.width = scaled - whole;
        if (lineage) {
            lineage->last = pattern;
            lineage->used = true;
        }
        return pattern;
    }

    bool carries(int h, const CarrierPattern& pattern) const {
        const int founder = founder_[h];
        if ((pattern.carriers >> founder) & 1) return true;
        if (founder != pattern.partial_founder) return false;
        double offset = key_[h] - pattern.start;
        if (offset < 0.0) offset += 1.0;
        return offset < pattern.width;
    }

private:
    // A drifting set of founders shared by common SNPs, with its latest pattern.
    struct Lineage {
        std::uint64_t founders = 0;
        CarrierPattern last;
        bool used = false;
    };

    void restart_copy(int h) {
        founder_[h] = static_cast<std::uint8_t>(random_.below(model_.founders));
        key_[h] = random_.uniform();
    }

    const ModelParameters& model_;
    Random& random_;
    std::vector<std::uint8_t> founder_;
    std::vector<double> key_;
    std::vector<Lineage> lineages_;
};

// A reference line with the blanks and newline in place; alleles at even bytes.
class AlleleRow {
public:
    explicit AlleleRow(int haplotypes) : chars_(2 * static_cast<std::size_t>(haplotypes), ' ') {
        chars_.back() = '\n';
    }

    void set(int h, bool derived) { chars_[2 * static_cast<std::size_t>(h)] = derived ? '1' : '0'; }
    bool get(int h) const { return chars_[2 * static_cast<std::size_t>(h)] == '1'; }
    void flip(int h) { set(h, !get(h)); }
    const std::vector<char>& chars() const { return chars_; }

private:
    std::vector<char> chars_;
};

// 0-based indices of the common SNPs, and the size of reference.hap.
struct ReferenceSummary {
    std::vector<int> common;
    std::uint64_t bytes = 0;
};

// Writes reference.hap, one SNP row at a time.
ReferenceSummary write_reference(const PanelRequest& request, const ModelParameters& model,
                                 Random& random) {
    const int k = request.haplotypes;
    PanelModel panel(k, model, random);
    AlleleRow row(k);
    BufferedWriter out(request.out_dir / "reference.hap");
    ReferenceSummary summary;
    for (int snp = 0; snp < request.snps; ++snp) {
        panel.recombine();
        const CarrierPattern pattern = panel.next_pattern();
        int derived = 0;
        for (int h = 0; h < k; ++h) {
            const bool carries = panel.carries(h, pattern);
            row.set(h, carries);
            derived += carries;
        }
        for (std::int64_t h = random.geometric_skip(model.mutation_rate); h < k;
             h += 1 + random.geometric_skip(model.mutation_rate)) {
            derived += row.get(static_cast<int>(h)) ? -1 : 1;
            row.flip(static_cast<int>(h));
        }
        if (derived == 0 || derived == k) {  // panels list polymorphic sites only
            const int h = random.below(k);
            derived += row.get(h) ? -1 : 1;
            row.flip(h);
        }
        if (std::min(derived, k - derived) >= model.common_maf * k) summary.common.push_back(snp);
        out.write(row.chars().data(), row.chars().size());
    }
    out.close();
    summary.bytes = out.bytes_written();
    return summary;
}

// `count` indices from `pool` (sorted), evenly spread along it.
std::vector<int> spread_over(const std::vector<int>& pool, int count) {
    std::vector<int> picked;
    picked.reserve(count);
    for (int i = 0; i < count; ++i)
        picked.push_back(pool[static_cast<std::size_t>(i) * pool.size() / count]);
    return picked;
}

// SNPs in [0, snps) that are not in `common` (sorted).
std::vector<int> uncommon_snps(const std::vector<int>& common, int snps) {
    std::vector<int> others;
    auto next_common = common.begin();
    for (int snp = 0; snp < snps; ++snp) {
        if (next_common != common.end() && *next_common == snp)
            ++next_common;
        else
            others.push_back(snp);
    }
    return others;
}

// Tags spread over the common SNPs, topped up with other SNPs if too few.
std::vector<int> choose_tags(const std::vector<int>& common, int snps, int tags) {
    const int from_common = std::min(tags, static_cast<int>(common.size()));
    std::vector<int> chosen = spread_over(common, from_common);
    if (from_common < tags) {
        const std::vector<int> extra = spread_over(uncommon_snps(common, snps), tags - from_common);
        chosen.insert(chosen.end(), extra.begin(), extra.end());
        std::sort(chosen.begin(), chosen.end());
    }
    return chosen;
}

// Causal SNPs drawn from the common ones (all SNPs if none is common),
// without repeats unless more are asked for than there are; ascending.
std::vector<int> choose_causals(std::vector<int> pool, int snps, int causals, Random& random) {
    if (pool.empty()) pool = uncommon_snps({}, snps);
    const auto wanted = static_cast<std::size_t>(causals);
    std::vector<int> chosen;
    chosen.reserve(wanted);
    while (wanted - chosen.size() >= pool.size()) chosen.insert(chosen.end(), pool.begin(), pool.end());
    const std::size_t remaining = wanted - chosen.size();
    for (std::size_t slot = 0; slot < remaining; ++slot) {  // partial Fisher-Yates
        const auto pick = slot + static_cast<std::size_t>(random.below(static_cast<int>(pool.size() - slot)));
        std::swap(pool[slot], pool[pick]);
        chosen.push_back(pool[slot]);
    }
    std::sort(chosen.begin(), chosen.end());
    return chosen;
}

void write_lines(const std::filesystem::path& path, const std::vector<std::string>& lines) {
    BufferedWriter out(path);
    for (const auto& line : lines) out.write(line + "\n");
    out.close();
}

std::vector<std::string> index_lines(const std::vector<int>& indices, const std::string& suffix) {
    std::vector<std::string> lines;
    lines.reserve(indices.size());
    for (int index : indices) lines.push_back(std::to_string(index + 1) + suffix);
    return lines;
}

template <typename Number>
Number parse_number(const char* text, const char* what, Number minimum) {
    Number value{};
    const char* end = text + std::char_traits<char>::length(text);
    const auto [stop, error] = std::from_chars(text, end, value);
    if (error != std::errc() || stop != end || value < minimum)
        throw std::runtime_error(std::string("bad ") + what + ": " + text);
    return value;
}

PanelRequest parse_request(int argc, char** argv) {
    if (argc != 7)
        throw std::runtime_error("usage: make_panel OUTDIR HAPLOTYPES SNPS TAGS CAUSALS SEED");
    PanelRequest request;
    request.out_dir = argv[1];
    request.haplotypes = parse_number<int>(argv[2], "HAPLOTYPES", 2);
    request.snps = parse_number<int>(argv[3], "SNPS", 1);
    request.tags = parse_number<int>(argv[4], "TAGS", 1);
    request.causals = parse_number<int>(argv[5], "CAUSALS", 1);
    request.seed = parse_number<std::uint64_t>(argv[6], "SEED", 0);
    if (request.tags > request.snps) throw std::runtime_error("TAGS exceeds SNPS");
    return request;
}

void make_panel(const PanelRequest& request) {
    const ModelParameters model;
    Random random(request.seed);
    std::filesystem::create_directories(request.out_dir);
    const auto started = std::chrono::steady_clock::now();

    const ReferenceSummary reference = write_reference(request, model, random);
    const std::vector<int> tags = choose_tags(reference.common, request.snps, request.tags);
    const std::vector<int> causals =
        choose_causals(reference.common, request.snps, request.causals, random);
    write_lines(request.out_dir / "tags.txt", index_lines(tags, ""));
    write_lines(request.out_dir / "causal.txt", index_lines(causals, " 1.2 1.5 2.0"));
    write_lines(request.out_dir / "n.txt", {"500 500", "1000 1000", "2000 2000"});

    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    std::printf("wrote %s: K=%d snps=%d tags=%d causals=%d reference.hap=%llu bytes "
                "maf>=0.05 fraction=%.4f (%.1f s)\n",
                request.out_dir.c_str(), request.haplotypes, request.snps, request.tags,
                request.causals, static_cast<unsigned long long>(reference.bytes),
                static_cast<double>(reference.common.size()) / request.snps, elapsed.count());
}

}  // namespace

int main(int argc, char** argv) {
    try {
        make_panel(parse_request(argc, argv));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_panel: %s\n", error.what());
        return 1;
    }
    return 0;
}

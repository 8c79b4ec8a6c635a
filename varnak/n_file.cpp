/*
 * Checks and then loads the study sizes, one count of controls and one of cases per data line.
 * check_n_file returns how many data lines there are, and read_study_sizes fills arrays of that
 * length. Both passes share the parsing and the size rule, so a line that passed the check but
 * fails the load means the file changed in between.
 */
#include "n_file.h"

#include <limits>
#include <string_view>

#include "data_line.h"
#include "failure.h"
#include "line_reader.h"

namespace {
bool is_valid_study_size(int32_t controls, int32_t cases) {
  // Summing in 64 bits keeps the test itself from overflowing: 2000000000 + 200000000 is refused,
  // not wrapped.
  return controls >= 1 && cases >= 1 && int64_t{controls} + cases <= std::numeric_limits<int32_t>::max();
}

// The two counts of a data line that has exactly two tokens.
void read_counts(LineView line, int32_t& controls, int32_t& cases) {
  TokenCursor cursor(line);
  std::string_view token;
  cursor.next(token);
  controls = token_to_int(token);
  cursor.next(token);
  cases = token_to_int(token);
}
}  // namespace

int32_t check_n_file(InputFile& file) {
  return check_data_lines(file, "# of individuals file empty\n", [](LineView line, int32_t) {
    if (count_tokens(line) != 2) {
      fail("Exactly two columns are required for # of individuals file (control & case)\n");
    }
    int32_t controls = 0, cases = 0;
    read_counts(line, controls, cases);
    if (!is_valid_study_size(controls, cases)) {
      fail("# of controls and cases have to be positive and add up to at most 2147483647\n");
    }
  });
}

void read_study_sizes(InputFile& file, std::span<int32_t> controls, std::span<int32_t> cases) {
  LineReader reader(file);
  LineView line;
  for (size_t i = 0; i < controls.size(); ++i) {
    if (!next_data_line(reader, line) || count_tokens(line) != 2) fail_changed_file(file.path());
    read_counts(line, controls[i], cases[i]);
    if (!is_valid_study_size(controls[i], cases[i])) fail_changed_file(file.path());
  }
  reader.finish();
}

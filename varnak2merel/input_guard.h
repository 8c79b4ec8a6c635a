#pragma once
// Writing the output replaces or empties the file it names, so an output path that reaches one of
// the inputs (by the same name, another name, or a hard or symbolic link) would destroy the data
// before it is copied.

// Fails with "Output file <output> is one of the input files" when `output` exists and is the same
// file as `reference` or `tags`.
void refuse_input_as_output(const char* output, const char* reference, const char* tags);

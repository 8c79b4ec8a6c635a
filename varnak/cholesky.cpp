#include "cholesky.h"

#include <cstddef>
#include <dlfcn.h>

extern "C" void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info,
                        size_t uplo_len);

namespace {

// Calls the named thread-count setter with 1 if the loaded libraries provide it.
template <typename Count>
void set_one_thread_if_present(const char* name) {
  void* symbol = dlsym(RTLD_DEFAULT, name);
  if (symbol != nullptr) {
    reinterpret_cast<void (*)(Count)>(symbol)(1);
  }
}

}  // namespace

void limit_math_threads() {
  set_one_thread_if_present<int>("openblas_set_num_threads");
  set_one_thread_if_present<int>("goto_set_num_threads");
  // BLIS takes a dim_t, 64 bits wide in its usual builds; 1 in a 64-bit register also reads as
  // 1 where dim_t is 32 bits.
  set_one_thread_if_present<int64_t>("bli_thread_set_num_threads");
  set_one_thread_if_present<int>("MKL_Set_Num_Threads");
}

int32_t cholesky_lower(double* matrix, int32_t order) {
  const char uplo = 'L';
  const int n = order;
  int info = 0;
  dpotrf_(&uplo, &n, matrix, &n, &info, 1);
  return info;
}

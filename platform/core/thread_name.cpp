// thread_name.cpp - thread names through pthread_setname_np.
#include "platform/core/thread_name.h"

#include <pthread.h>

namespace platform {

void SetThreadName(std::thread& thread, const char* name) {
  char cut[16] = {};
  for (int i = 0; i < 15 && name[i] != '\0'; ++i) cut[i] = name[i];
  pthread_setname_np(thread.native_handle(), cut);
}

}  // namespace platform

// The named mutex: one holder per name and state folder, let go when the holder dies.
#include "platform/os/named_mutex.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/scoped_temp.h"

namespace {

using Outcome = platform::NamedMutex::Outcome;

// The name and the state folder together pick the mutex: even the same process is refused while
// the first handle lives, and resetting that handle frees the name.
TEST(NamedMutexTest, OneHolderPerNameUntilItGoes) {
  kit_test::ScopedTempDir dir("kit-mutex");
  kit_test::ScopedEnv env("KIT_STATE_DIR", dir.Path().string());
  Outcome outcome = Outcome::kFailed;
  auto first = platform::NamedMutex::Create("Z_ARARORE_VAREZEV_OVO", &outcome);
  ASSERT_TRUE(first);
  EXPECT_EQ(outcome, Outcome::kCreated);
  EXPECT_FALSE(platform::NamedMutex::Create("Z_ARARORE_VAREZEV_OVO", &outcome));
  EXPECT_EQ(outcome, Outcome::kAlreadyExists);
  EXPECT_TRUE(platform::NamedMutex::Create("other/../name", &outcome));  // any name is a name
  EXPECT_EQ(outcome, Outcome::kCreated);
  {
    // With KIT_STATE_DIR pointing elsewhere the same name is free; the handle returned here is a
    // temporary and lets go at once.
    kit_test::ScopedTempDir elsewhere("kit-mutex");
    kit_test::ScopedEnv otherState("KIT_STATE_DIR", elsewhere.Path().string());
    EXPECT_TRUE(platform::NamedMutex::Create("Z_ARARORE_VAREZEV_OVO", &outcome));
  }
  first.reset();
  EXPECT_TRUE(platform::NamedMutex::Create("Z_ARARORE_VAREZEV_OVO", &outcome));
}

// The child takes the mutex and reports through the pipe before pausing, so the parent checks only
// once the child holds it.
TEST(NamedMutexTest, KilledHolderLetsItGo) {
  kit_test::ScopedTempDir dir("kit-mutex");
  kit_test::ScopedEnv env("KIT_STATE_DIR", dir.Path().string());
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t holder = ::fork();
  if (holder == 0) {
    Outcome outcome = Outcome::kFailed;
    auto mutex = platform::NamedMutex::Create("m", &outcome);
    char byte = mutex ? 'y' : 'n';
    (void)!::write(ready[1], &byte, 1);
    ::pause();
    ::_exit(0);
  }
  ASSERT_GT(holder, 0);
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  EXPECT_EQ(byte, 'y');
  Outcome outcome = Outcome::kFailed;
  EXPECT_FALSE(platform::NamedMutex::Create("m", &outcome));
  EXPECT_EQ(outcome, Outcome::kAlreadyExists);
  ::kill(holder, SIGKILL);
  int status = 0;
  // SIGKILL runs no destructor, so only the child's end frees the name; reaping it first makes
  // sure it has ended before the next Create.
  ASSERT_EQ(::waitpid(holder, &status, 0), holder);
  EXPECT_TRUE(platform::NamedMutex::Create("m", &outcome));
  EXPECT_EQ(outcome, Outcome::kCreated);
}

}  // namespace

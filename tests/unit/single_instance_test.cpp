#include "single_instance.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace core {
namespace {

TEST(SessionDisplay, OneNameForEveryStartInASession) {
  const struct {
    const char *wayland, *runtime, *x, *name;
  } cases[] = {
      {"wayland-1", "/run/user/1000", ":0", "/run/user/1000/wayland-1"},  // Wayland first
      {"/tmp/compositor/wayland-0", "/run/user/1000", "", "/tmp/compositor/wayland-0"},
      {"", "", ":0", ":0"},
      {"", "", ":0.0", ":0"},  // a screen of the display is the display
      {"", "", ":1.2", ":1"},
      {"", "", "unix:0", ":0"},
      {"", "", "localhost:10.0", "localhost:10"},
      {"", "/run/user/1000", "", ""},  // no display: nothing to hold
  };
  for (const auto& c : cases)
    EXPECT_EQ(SessionDisplay(c.wayland, c.runtime, c.x), c.name)
        << c.wayland << " | " << c.runtime << " | " << c.x;
}

TEST(InstanceName, SaysUserProgramAndDisplay) {
  const std::string name = InstanceName(1000, "/usr/lib/tastrum/tastrum", ":0");
  EXPECT_EQ(name, InstanceName(1000, "/usr/lib/tastrum/tastrum", ":0"));
  EXPECT_NE(name, InstanceName(1001, "/usr/lib/tastrum/tastrum", ":0"));
  EXPECT_NE(name, InstanceName(1000, "/home/u/.local/lib/tastrum/tastrum", ":0"));
  EXPECT_NE(name, InstanceName(1000, "/usr/lib/tastrum/tastrum", ":1"));
  EXPECT_LT(name.size(), 100u);  // an abstract socket's name has 107 bytes at most
}

TEST(ClaimInstance, ALaterStartTellsTheHolderAndAGoneHolderBlocksNothing) {
  const std::string name = InstanceName(::getuid(), "/test/program", std::to_string(::getpid()));
  const TInstanceClaim first = ClaimInstance(name);
  ASSERT_TRUE(first.Claimed);
  ASSERT_GE(first.Listening, 0);
  EXPECT_FALSE(TakeReloadRequest(first.Listening));  // nobody asked yet

  // Twice in a row: each later start is told who holds the name, and asks once.
  for (int start = 0; start < 2; ++start) {
    const TInstanceClaim later = ClaimInstance(name);
    EXPECT_FALSE(later.Claimed);
    EXPECT_EQ(later.Holder, ::getpid());
    EXPECT_EQ(later.Listening, -1);
    EXPECT_TRUE(TakeReloadRequest(first.Listening));
    EXPECT_FALSE(TakeReloadRequest(first.Listening));
  }

  // The holder ends without a word, as a crashed one does: the name is free at once.
  ::close(first.Listening);
  const TInstanceClaim after = ClaimInstance(name);
  EXPECT_TRUE(after.Claimed);
  EXPECT_GE(after.Listening, 0);
  ::close(after.Listening);
}

}  // namespace
}  // namespace core

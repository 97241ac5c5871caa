#pragma once
// Root may write into any folder, whatever its permissions say. While this object lives, the
// calling thread meets the file permissions as every other user does: its capabilities to
// override them are off, and come back when the object goes. For a user without them nothing
// changes. (Capabilities belong to a thread: only code that runs on this one is affected.)
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

class PlainUserAccess {
 public:
  PlainUserAccess() {
    if (::syscall(SYS_capget, &header_, old_) != 0) return;
    __user_cap_data_struct lowered[2] = {old_[0], old_[1]};
    for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
      lowered[cap / 32].effective &= ~(1u << (cap % 32));
    lowered_ = ::syscall(SYS_capset, &header_, lowered) == 0;
  }
  ~PlainUserAccess() {
    if (lowered_) ::syscall(SYS_capset, &header_, old_);
  }
  PlainUserAccess(const PlainUserAccess&) = delete;
  PlainUserAccess& operator=(const PlainUserAccess&) = delete;

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct old_[2]{};
  bool lowered_ = false;
};

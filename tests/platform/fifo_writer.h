#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

namespace pasr_test {

// While it lives, a writer keeps opening the FIFO without blocking and, once
// a reader waits on the other end, writes a text and closes: a reader that
// blocks in open(2) is released and sees a valid-looking text, so blocking
// shows as a wrong result rather than as a hung test.
class FifoWriter {
 public:
  FifoWriter(const std::string& path, std::string text)
      : thread_([this, path, text] {
          while (!done_) {
            const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
              (void)!write(fd, text.data(), text.size());
              close(fd);
            }
            usleep(2000);
          }
        }) {}
  ~FifoWriter() {
    done_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace pasr_test

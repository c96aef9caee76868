#pragma once

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <string>
#include <thread>

namespace pasr_test {

// While it lives, a writer keeps opening the FIFO without blocking and, once
// a reader waits on the other end, writes a text and closes: a reader that
// blocks in open(2) is released and sees a valid-looking text, so blocking
// shows as a wrong result rather than as a hung test.
//
// A reader that does not block has usually closed again by the time the
// text is written: the write then meets no reader and the kernel raises
// SIGPIPE at the writing thread. The writer's thread keeps SIGPIPE blocked,
// takes the EPIPE as the end of that round, and consumes the pending signal,
// so the test binary never dies of it and its own disposition is untouched.
class FifoWriter {
 public:
  FifoWriter(const std::string& path, std::string text)
      : thread_([this, path, text] {
          sigset_t pipe;
          sigemptyset(&pipe);
          sigaddset(&pipe, SIGPIPE);
          pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
          while (!done_) {
            const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
              if (write(fd, text.data(), text.size()) < 0 && errno == EPIPE) {
                const timespec now = {0, 0};
                sigtimedwait(&pipe, nullptr, &now);
              }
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

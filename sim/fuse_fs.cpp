#define FUSE_USE_VERSION 314

#include "sim/fuse_fs.h"

#include "sim/control.h"
#include "sim/served_files.h"
#include "sim/trigger_poll.h"

#include <fcntl.h>
#include <fuse_lowlevel.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <ctime>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace pasr_sim {

namespace {

// The tree never changes, so the kernel may keep names and attributes.
constexpr double kCacheSeconds = 60.0;

// Every request holds a worker thread while it is served, and there are at
// most kMaxWorkers of them. A state write may wait without end (the
// hotplug lock, a hang_write fault), so at most kMaxStateWrites are served
// at once and the next ones fail at once with EAGAIN: the threads left over
// always serve reads, sim-control and the kernel's interrupts, so that a
// reader gets its answer and a fault can still be cleared.
constexpr size_t kMaxWorkers = 256;
constexpr size_t kMaxStateWrites = 192;

// The largest piece the kernel hands a write(2) over in. 32 pages, which
// every kernel allows, so that pieces are this long whatever its page limit.
constexpr unsigned kMaxWrite = 128 * 1024;

// One open file. A read at offset 0 takes a fresh text, later offsets read
// on in that same text, so a text read in pieces is consistent.
struct OpenFile {
  const Node* node;
  std::mutex mutex;
  std::string text;
  bool has_text = false;
  ControlInput control;  // sim-control: a line cut between two pieces of a write
};

struct Context {
  MemoryModel* model = nullptr;
  const FileTree* tree = nullptr;
  fuse_session* session = nullptr;
  TriggerPolls* triggers = nullptr;  // proc/pressure/memory's
  time_t started = time(nullptr);
  std::atomic<size_t> state_writes{0};  // being served now
  // Files open now. A release the kernel still had to hand over when the
  // mount ended never comes; these go with the context.
  std::mutex files_mutex;
  std::map<const OpenFile*, std::unique_ptr<OpenFile>> files;
};

Context& context(fuse_req_t req) { return *static_cast<Context*>(fuse_req_userdata(req)); }

// The pressure file takes trigger writes unless the device has none.
bool opens_for_writing(const Context& ctx, const Node& node) {
  if (node.kind == NodeKind::kPressureMemory) return ctx.model->config().psi_triggers;
  return is_writable(node.kind);
}

struct stat attributes(const Context& ctx, const Node& node) {
  struct stat st = {};
  st.st_ino = node.ino;
  st.st_uid = getuid();
  st.st_gid = getgid();
  st.st_atime = st.st_mtime = st.st_ctime = ctx.started;
  if (node.kind == NodeKind::kDirectory) {
    st.st_mode = S_IFDIR | 0755;
    st.st_nlink = 2;
    for (uint64_t child : node.children) {
      if (ctx.tree->node(child)->kind == NodeKind::kDirectory) ++st.st_nlink;
    }
  } else {
    st.st_mode = S_IFREG | (opens_for_writing(ctx, node) ? 0644 : 0444);
    st.st_nlink = 1;
    st.st_size = is_proc_file(node.kind) ? 0 : 4096;
  }
  return st;
}

void op_lookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
  Context& ctx = context(req);
  const Node* node = ctx.tree->child(parent, name);
  if (node == nullptr) {
    fuse_reply_err(req, ENOENT);
    return;
  }
  fuse_entry_param entry = {};
  entry.ino = node->ino;
  entry.attr = attributes(ctx, *node);
  entry.attr_timeout = kCacheSeconds;
  entry.entry_timeout = kCacheSeconds;
  fuse_reply_entry(req, &entry);
}

void op_getattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
  Context& ctx = context(req);
  const Node* node = ctx.tree->node(ino);
  if (node == nullptr) {
    fuse_reply_err(req, ENOENT);
    return;
  }
  const struct stat st = attributes(ctx, *node);
  fuse_reply_attr(req, &st, kCacheSeconds);
}

// Truncation comes with "echo word > file"; like sysfs it changes nothing.
void op_setattr(fuse_req_t req, fuse_ino_t ino, struct stat*, int to_set, fuse_file_info*) {
  Context& ctx = context(req);
  const Node* node = ctx.tree->node(ino);
  if (node == nullptr) {
    fuse_reply_err(req, ENOENT);
    return;
  }
  if ((to_set & FUSE_SET_ATTR_SIZE) != 0 && !opens_for_writing(ctx, *node)) {
    fuse_reply_err(req, EACCES);
    return;
  }
  const struct stat st = attributes(ctx, *node);
  fuse_reply_attr(req, &st, kCacheSeconds);
}

void op_opendir(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
  const Node* node = context(req).tree->node(ino);
  if (node == nullptr || node->kind != NodeKind::kDirectory) {
    fuse_reply_err(req, node == nullptr ? ENOENT : ENOTDIR);
    return;
  }
  fuse_reply_open(req, fi);
}

void op_readdir(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, fuse_file_info*) {
  Context& ctx = context(req);
  const Node* dir = ctx.tree->node(ino);
  if (dir == nullptr || dir->kind != NodeKind::kDirectory) {
    fuse_reply_err(req, ENOTDIR);
    return;
  }
  std::vector<std::pair<std::string, const Node*>> entries = {{".", dir},
                                                              {"..", ctx.tree->node(dir->parent)}};
  for (uint64_t child : dir->children) {
    const Node* node = ctx.tree->node(child);
    entries.emplace_back(node->name, node);
  }
  std::string buffer(size, '\0');
  size_t used = 0;
  for (size_t i = static_cast<size_t>(offset); i < entries.size(); ++i) {
    const struct stat st = attributes(ctx, *entries[i].second);
    const size_t needed = fuse_add_direntry(req, &buffer[used], size - used, entries[i].first.c_str(),
                                            &st, static_cast<off_t>(i + 1));
    if (needed > size - used) break;
    used += needed;
  }
  fuse_reply_buf(req, buffer.data(), used);
}

void op_open(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
  Context& ctx = context(req);
  const Node* node = ctx.tree->node(ino);
  if (node == nullptr) {
    fuse_reply_err(req, ENOENT);
    return;
  }
  if (node->kind == NodeKind::kDirectory) {
    fuse_reply_err(req, EISDIR);
    return;
  }
  if ((fi->flags & O_ACCMODE) != O_RDONLY && !opens_for_writing(ctx, *node)) {
    fuse_reply_err(req, EACCES);
    return;
  }
  auto file = std::make_unique<OpenFile>();
  file->node = node;
  fi->fh = reinterpret_cast<uint64_t>(file.get());
  fi->direct_io = 1;  // every read reaches the model; the page cache holds no stale text
  fi->keep_cache = 0;
  fi->noflush = node->kind != NodeKind::kControl;  // only a control write may have a line left at close
  std::lock_guard<std::mutex> lock(ctx.files_mutex);
  if (fuse_reply_open(req, fi) == 0) ctx.files.emplace(file.get(), std::move(file));
}

void op_read(fuse_req_t req, fuse_ino_t, size_t size, off_t offset, fuse_file_info* fi) {
  auto* file = reinterpret_cast<OpenFile*>(fi->fh);
  int error = 0;
  std::string piece;
  {
    // Released before replying: after the reply the file may be closed and freed.
    std::lock_guard<std::mutex> lock(file->mutex);
    if (offset == 0 || !file->has_text) {
      FileText fresh = read_node(*context(req).model, *file->node);
      file->has_text = fresh.error == 0;
      file->text = std::move(fresh.text);
      error = fresh.error;
    }
    const size_t start = std::min(file->text.size(), static_cast<size_t>(offset));
    if (error == 0) piece = file->text.substr(start, size);
  }
  if (error != 0) {
    fuse_reply_err(req, error);
  } else {
    fuse_reply_buf(req, piece.data(), piece.size());
  }
}

// Set by libfuse when the kernel forwards a signal that reached the writer.
struct InterruptWatch {
  std::atomic<bool> interrupted{false};
  MemoryModel* model;
};

void on_interrupt(fuse_req_t, void* data) {
  auto* watch = static_cast<InterruptWatch*>(data);
  watch->interrupted = true;
  watch->model->wake_waiters();
}

// A piece of a longer write(2) is as long as pieces get, less at most a
// page when the writer's buffer does not start on a page.
bool may_continue(size_t size) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return size + page > kMaxWrite;
}

void op_write(fuse_req_t req, fuse_ino_t, const char* data, size_t size, off_t, fuse_file_info* fi) {
  Context& ctx = context(req);
  auto* file = reinterpret_cast<OpenFile*>(fi->fh);
  const Node& node = *file->node;
  if (node.kind == NodeKind::kPressureMemory) {
    const int error = ctx.triggers->write(file, std::string_view(data, size));
    if (error != 0) {
      fuse_reply_err(req, error);
    } else {
      fuse_reply_write(req, size);
    }
    return;
  }
  if (node.kind == NodeKind::kControl) {
    int error;
    {
      std::lock_guard<std::mutex> lock(file->mutex);
      error = file->control.write(*ctx.model, std::string_view(data, size), may_continue(size));
    }
    if (error != 0) {
      fuse_reply_err(req, error);
    } else {
      fuse_reply_write(req, size);
    }
    return;
  }
  if (ctx.state_writes.fetch_add(1) >= kMaxStateWrites) {
    ctx.state_writes.fetch_sub(1);
    fuse_reply_err(req, EAGAIN);
    return;
  }
  InterruptWatch watch;
  watch.model = ctx.model;
  fuse_req_interrupt_func(req, on_interrupt, &watch);
  fuse_session* session = ctx.session;
  const WaitAbort abort = [&] {
    return watch.interrupted || fuse_req_interrupted(req) != 0 || fuse_session_exited(session) != 0;
  };
  const int error = write_node(*ctx.model, node, std::string_view(data, size), abort);
  fuse_req_interrupt_func(req, nullptr, nullptr);  // waits out a callback still running
  ctx.state_writes.fetch_sub(1);
  if (error != 0) {
    fuse_reply_err(req, error);
  } else {
    fuse_reply_write(req, size);
  }
}

// A close runs what is left of a control write; its error goes to close().
void op_flush(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
  auto* file = reinterpret_cast<OpenFile*>(fi->fh);
  int error = 0;
  if (file->node->kind == NodeKind::kControl) {
    std::lock_guard<std::mutex> lock(file->mutex);
    error = file->control.flush(*context(req).model);
  }
  fuse_reply_err(req, error);
}

void op_release(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
  auto* file = reinterpret_cast<OpenFile*>(fi->fh);
  Context& ctx = context(req);
  if (file->node->kind == NodeKind::kControl) file->control.flush(*ctx.model);
  if (file->node->kind == NodeKind::kPressureMemory) ctx.triggers->release(file);
  {
    std::lock_guard<std::mutex> lock(ctx.files_mutex);
    ctx.files.erase(file);
  }
  fuse_reply_err(req, 0);
}

// Only the pressure file has anything to report: a trigger's events.
void op_poll(fuse_req_t req, fuse_ino_t, fuse_file_info* fi, fuse_pollhandle* ph) {
  auto* file = reinterpret_cast<OpenFile*>(fi->fh);
  if (file->node->kind == NodeKind::kPressureMemory) {
    fuse_reply_poll(req, context(req).triggers->poll(file, ph));
    return;
  }
  if (ph != nullptr) fuse_pollhandle_destroy(ph);
  fuse_reply_poll(req, POLLIN | POLLOUT | POLLRDNORM | POLLWRNORM);
}

// Names come and go only with the kernel, as in sysfs: there, as root,
// creating a file answers EACCES (its directories have no create
// operation) and the other changes EPERM.
void op_create(fuse_req_t req, fuse_ino_t, const char*, mode_t, fuse_file_info*) {
  fuse_reply_err(req, EACCES);
}
void op_mknod(fuse_req_t req, fuse_ino_t, const char*, mode_t, dev_t) { fuse_reply_err(req, EPERM); }
void op_mkdir(fuse_req_t req, fuse_ino_t, const char*, mode_t) { fuse_reply_err(req, EPERM); }
void op_remove(fuse_req_t req, fuse_ino_t, const char*) { fuse_reply_err(req, EPERM); }
void op_symlink(fuse_req_t req, const char*, fuse_ino_t, const char*) { fuse_reply_err(req, EPERM); }
void op_link(fuse_req_t req, fuse_ino_t, fuse_ino_t, const char*) { fuse_reply_err(req, EPERM); }
void op_rename(fuse_req_t req, fuse_ino_t, const char*, fuse_ino_t, const char*, unsigned) {
  fuse_reply_err(req, EPERM);
}

void op_init(void*, fuse_conn_info* conn) { conn->max_write = kMaxWrite; }

fuse_lowlevel_ops operations() {
  fuse_lowlevel_ops ops = {};
  ops.lookup = op_lookup;
  ops.getattr = op_getattr;
  ops.setattr = op_setattr;
  ops.opendir = op_opendir;
  ops.readdir = op_readdir;
  ops.open = op_open;
  ops.read = op_read;
  ops.write = op_write;
  ops.flush = op_flush;
  ops.release = op_release;
  ops.poll = op_poll;
  ops.create = op_create;
  ops.mknod = op_mknod;
  ops.mkdir = op_mkdir;
  ops.unlink = op_remove;
  ops.rmdir = op_remove;
  ops.symlink = op_symlink;
  ops.link = op_link;
  ops.rename = op_rename;
  ops.init = op_init;
  return ops;
}

// Written to by the signal handlers; serve() waits on it.
volatile sig_atomic_t g_signal_pipe = -1;

void on_stop_signal(int) {
  const int saved = errno;
  const char byte = 's';
  if (write(g_signal_pipe, &byte, 1) < 0) {
  }
  errno = saved;
}

// Handles SIGTERM, SIGINT and SIGHUP by writing to a pipe; ignores SIGPIPE.
class StopSignals {
 public:
  StopSignals() {
    if (pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) return;
    g_signal_pipe = fds_[1];
    struct sigaction action = {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &action, &previous_[i]);
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous_pipe_);
  }
  ~StopSignals() {
    if (fds_[0] < 0) return;
    for (size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &previous_[i], nullptr);
    sigaction(SIGPIPE, &previous_pipe_, nullptr);
    g_signal_pipe = -1;
    close(fds_[0]);
    close(fds_[1]);
  }
  bool ok() const { return fds_[0] >= 0; }
  int fd() const { return fds_[0]; }

 private:
  static constexpr std::array<int, 3> kSignals = {SIGTERM, SIGINT, SIGHUP};
  int fds_[2] = {-1, -1};
  std::array<struct sigaction, 3> previous_;
  struct sigaction previous_pipe_;
};

// How the kernel's side ended, as the workers saw it.
enum class DeviceEnd { kRunning, kUnmounted, kFailed };

// Sent to a worker to end its wait for a request: the handler does nothing,
// and without SA_RESTART the read returns EINTR.
constexpr int kWakeSignal = SIGUSR1;

void on_wake_signal(int) {}

// Worker threads taking requests from the FUSE device, each blocked in its
// own read. When one takes a request and no other is left waiting, it
// starts another, so a write that waits holds only its own thread. Workers
// are never cancelled: they end by themselves when the device is unmounted
// (whether the kernel then answers ENODEV or, for a request it was handing
// over at that moment, ECONNABORTED), or at stop() once their request is
// answered.
class Workers {
 public:
  Workers(fuse_session* session, int ended_fd) : session_(session), ended_fd_(ended_fd) {
    // As large as the largest request the kernel may send, as libfuse reads.
    buffer_size_ = 256 * static_cast<size_t>(sysconf(_SC_PAGESIZE)) + 4096;
    struct sigaction action = {};
    action.sa_handler = on_wake_signal;
    sigemptyset(&action.sa_mask);
    sigaction(kWakeSignal, &action, &previous_wake_);
  }
  ~Workers() {
    stop();
    sigaction(kWakeSignal, &previous_wake_, nullptr);
  }

  bool start() {
    std::lock_guard<std::mutex> lock(mutex_);
    return spawn();
  }

  // Ends every worker: one waiting for a request at once, one serving a
  // request when it is answered (a waiting write ends once the session has
  // exited).
  void stop() {
    std::unique_lock<std::mutex> lock(mutex_);
    stopping_ = true;
    std::list<Worker> workers;
    workers.swap(workers_);
    lock.unlock();
    // A worker may be just about to read: keep waking until each is done.
    for (bool all_done = false; !all_done;) {
      all_done = true;
      for (Worker& worker : workers) {
        if (worker.done) continue;
        all_done = false;
        pthread_kill(worker.thread.native_handle(), kWakeSignal);
      }
      if (!all_done) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (Worker& worker : workers) worker.thread.join();
  }

  DeviceEnd end() const { return end_.load(); }

 private:
  struct Worker {
    std::thread thread;
    std::atomic<bool> done{false};
  };

  // Called with mutex_ held.
  bool spawn() {
    if (stopping_ || workers_.size() >= kMaxWorkers) return false;
    // Only the wake signal reaches workers; the others go to the serving thread.
    sigset_t mask, previous;
    sigfillset(&mask);
    sigdelset(&mask, kWakeSignal);
    pthread_sigmask(SIG_SETMASK, &mask, &previous);
    workers_.emplace_back();
    Worker& worker = workers_.back();
    bool started = true;
    try {
      worker.thread = std::thread([this, &worker] {
        work();
        worker.done = true;
      });
    } catch (const std::system_error&) {
      workers_.pop_back();
      started = false;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (started) ++waiting_;
    return started;
  }

  void finish(DeviceEnd end) {
    DeviceEnd running = DeviceEnd::kRunning;
    if (end_.compare_exchange_strong(running, end)) {
      const char byte = 'e';
      if (write(ended_fd_, &byte, 1) < 0) {
      }
    }
  }

  void work() {
    std::vector<char> buffer(buffer_size_);
    const int fd = fuse_session_fd(session_);
    while (!stopping_) {
      const ssize_t n = read(fd, buffer.data(), buffer.size());
      if (n <= 0) {
        const int error = n == 0 ? ENODEV : errno;
        // ENOENT: the request was interrupted before it was handed over.
        if (error == EINTR || error == EAGAIN || error == ENOENT) continue;
        finish(error == ENODEV || error == ECONNABORTED ? DeviceEnd::kUnmounted : DeviceEnd::kFailed);
        return;
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (--waiting_ == 0) spawn();
      }
      fuse_buf request = {};
      request.size = static_cast<size_t>(n);
      request.mem = buffer.data();
      fuse_session_process_buf(session_, &request);
      std::lock_guard<std::mutex> lock(mutex_);
      ++waiting_;
    }
  }

  fuse_session* session_;
  int ended_fd_;
  size_t buffer_size_;
  struct sigaction previous_wake_;
  std::mutex mutex_;  // guards the fields below
  std::list<Worker> workers_;
  size_t waiting_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<DeviceEnd> end_{DeviceEnd::kRunning};
};

// What ended the serving: a signal, the owner's pipe, or the device.
enum class Wake { kSignal, kOwnerGone, kDevice, kFailed };

Wake wait_for_end(int signal_fd, int owner_fd, int ended_fd) {
  for (;;) {
    pollfd fds[3] = {{signal_fd, POLLIN, 0}, {ended_fd, POLLIN, 0}, {owner_fd, POLLIN, 0}};
    if (poll(fds, owner_fd >= 0 ? 3 : 2, -1) < 0) {
      if (errno == EINTR) continue;
      return Wake::kFailed;
    }
    if (fds[0].revents != 0) return Wake::kSignal;
    if (fds[1].revents != 0) return Wake::kDevice;
    if (fds[2].revents != 0) {
      char byte;
      const ssize_t n = read(owner_fd, &byte, 1);
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return Wake::kOwnerGone;
    }
  }
}

struct SessionDeleter {
  void operator()(fuse_session* session) const { fuse_session_destroy(session); }
};

struct Pipe {
  int fds[2] = {-1, -1};
  Pipe() {
    if (pipe2(fds, O_CLOEXEC) != 0) fds[0] = fds[1] = -1;
  }
  ~Pipe() {
    for (int fd : fds) {
      if (fd >= 0) close(fd);
    }
  }
};

}  // namespace

ServeEnd serve(MemoryModel& model, const FileTree& tree, const ServeOptions& options) {
  std::vector<std::string> words = {"pasr-simfs", "-o",
                                    "fsname=pasr-simfs,subtype=pasr-simfs,default_permissions"};
  words.insert(words.end(), options.fuse_args.begin(), options.fuse_args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  fuse_args args = FUSE_ARGS_INIT(static_cast<int>(argv.size()), argv.data());

  Context ctx;
  ctx.model = &model;
  ctx.tree = &tree;
  const fuse_lowlevel_ops ops = operations();
  std::unique_ptr<fuse_session, SessionDeleter> session(fuse_session_new(&args, &ops, sizeof(ops), &ctx));
  fuse_opt_free_args(&args);
  if (!session) return ServeEnd::kBadFuseOptions;
  ctx.session = session.get();
  TriggerPolls triggers(model.pressure());
  ctx.triggers = &triggers;
  StopSignals signals;
  Pipe ended;
  if (!signals.ok() || ended.fds[0] < 0) return ServeEnd::kFailed;
  if (fuse_session_mount(session.get(), options.mountpoint.c_str()) != 0) return ServeEnd::kMountFailed;

  Wake wake = Wake::kFailed;
  DeviceEnd device_end = DeviceEnd::kFailed;
  {
    Workers workers(session.get(), ended.fds[1]);
    if (workers.start()) wake = wait_for_end(signals.fd(), options.owner_fd, ended.fds[0]);
    fuse_session_exit(session.get());  // a waiting write now ends with EINTR
    workers.stop();
    triggers.stop();  // no notification to a session that ends
    device_end = workers.end();
  }
  // Unmounts unless the kernel's side is already gone.
  fuse_session_unmount(session.get());
  switch (wake) {
    case Wake::kSignal: return ServeEnd::kStopped;
    case Wake::kOwnerGone: return ServeEnd::kOwnerGone;
    case Wake::kDevice:
      return device_end == DeviceEnd::kUnmounted ? ServeEnd::kStopped : ServeEnd::kFailed;
    case Wake::kFailed: break;
  }
  return ServeEnd::kFailed;
}

}  // namespace pasr_sim

#define FUSE_USE_VERSION 314

#include "sim/fuse_fs.h"

#include "sim/served_files.h"

#include <fuse_lowlevel.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>

namespace pasr_sim {

namespace {

// The tree never changes, so the kernel may keep names and attributes.
constexpr double kCacheSeconds = 60.0;

struct Context {
  MemoryModel* model;
  const FileTree* tree;
  fuse_session* session = nullptr;
  time_t started = time(nullptr);
};

// One open file. A read at offset 0 takes a fresh text, later offsets read
// on in that same text, so a text read in pieces is consistent.
struct OpenFile {
  const Node* node;
  std::mutex mutex;
  std::string text;
  bool has_text = false;
};

Context& context(fuse_req_t req) { return *static_cast<Context*>(fuse_req_userdata(req)); }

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
    st.st_mode = S_IFREG | (is_writable(node.kind) ? 0644 : 0444);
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
  if ((to_set & FUSE_SET_ATTR_SIZE) != 0 && !is_writable(node->kind)) {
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
  const Node* node = context(req).tree->node(ino);
  if (node == nullptr) {
    fuse_reply_err(req, ENOENT);
    return;
  }
  if (node->kind == NodeKind::kDirectory) {
    fuse_reply_err(req, EISDIR);
    return;
  }
  if ((fi->flags & O_ACCMODE) != O_RDONLY && !is_writable(node->kind)) {
    fuse_reply_err(req, EACCES);
    return;
  }
  auto file = std::make_unique<OpenFile>();
  file->node = node;
  fi->fh = reinterpret_cast<uint64_t>(file.get());
  fi->direct_io = 1;  // every read reaches the model; the page cache holds no stale text
  fi->keep_cache = 0;
  if (fuse_reply_open(req, fi) == 0) file.release();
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

void op_write(fuse_req_t req, fuse_ino_t, const char* data, size_t size, off_t, fuse_file_info* fi) {
  Context& ctx = context(req);
  const Node& node = *reinterpret_cast<OpenFile*>(fi->fh)->node;
  InterruptWatch watch;
  watch.model = ctx.model;
  fuse_req_interrupt_func(req, on_interrupt, &watch);
  fuse_session* session = ctx.session;
  const WaitAbort abort = [&] {
    return watch.interrupted || fuse_req_interrupted(req) != 0 || fuse_session_exited(session) != 0;
  };
  const int error = write_node(*ctx.model, node, std::string_view(data, size), abort);
  fuse_req_interrupt_func(req, nullptr, nullptr);  // waits out a callback still running
  if (error != 0) {
    fuse_reply_err(req, error);
  } else {
    fuse_reply_write(req, size);
  }
}

void op_release(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
  delete reinterpret_cast<OpenFile*>(fi->fh);
  fuse_reply_err(req, 0);
}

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
  ops.release = op_release;
  return ops;
}

// Watches the owner's pipe; when the owner is gone it stops the session the
// way SIGTERM does. Signals are blocked here so that they reach the loop.
class OwnerWatch {
 public:
  OwnerWatch(int fd, pthread_t loop_thread) : fd_(fd) {
    if (fd_ < 0) return;
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    thread_ = std::thread([this, loop_thread] { watch(loop_thread); });
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }
  ~OwnerWatch() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  bool owner_gone() const { return owner_gone_; }

 private:
  void watch(pthread_t loop_thread) {
    while (!stop_) {
      pollfd p = {fd_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char byte;
      if (read(fd_, &byte, 1) > 0) continue;
      owner_gone_ = true;
      pthread_kill(loop_thread, SIGTERM);
      return;
    }
  }

  int fd_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> owner_gone_{false};
  std::thread thread_;
};

struct SessionDeleter {
  void operator()(fuse_session* session) const { fuse_session_destroy(session); }
};

}  // namespace

ServeEnd serve(MemoryModel& model, const FileTree& tree, const ServeOptions& options) {
  std::vector<std::string> words = {"pasr-simfs", "-o",
                                    "fsname=pasr-simfs,subtype=pasr-simfs,default_permissions"};
  words.insert(words.end(), options.fuse_args.begin(), options.fuse_args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  fuse_args args = FUSE_ARGS_INIT(static_cast<int>(argv.size()), argv.data());

  Context ctx{&model, &tree};
  const fuse_lowlevel_ops ops = operations();
  std::unique_ptr<fuse_session, SessionDeleter> session(fuse_session_new(&args, &ops, sizeof(ops), &ctx));
  fuse_opt_free_args(&args);
  if (!session) return ServeEnd::kBadFuseOptions;
  ctx.session = session.get();
  if (fuse_set_signal_handlers(session.get()) != 0) return ServeEnd::kFailed;
  if (fuse_session_mount(session.get(), options.mountpoint.c_str()) != 0) {
    fuse_remove_signal_handlers(session.get());
    return ServeEnd::kMountFailed;
  }

  int result = 0;
  bool owner_gone = false;
  {
    OwnerWatch owner(options.owner_fd, pthread_self());
    fuse_loop_config* config = fuse_loop_cfg_create();
    fuse_loop_cfg_set_max_threads(config, 256);  // each waiting write holds a thread
    result = fuse_session_loop_mt(session.get(), config);
    fuse_loop_cfg_destroy(config);
    owner_gone = owner.owner_gone();
  }
  fuse_session_unmount(session.get());
  fuse_remove_signal_handlers(session.get());
  if (owner_gone) return ServeEnd::kOwnerGone;
  return result < 0 ? ServeEnd::kFailed : ServeEnd::kStopped;
}

}  // namespace pasr_sim

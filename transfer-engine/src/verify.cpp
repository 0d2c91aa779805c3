/*
 * Checks a transfer by comparing SHA-256 digests of the local file and of the Object on the
 * Device, both read again from start to end and hashed piece by piece. One hash function serves
 * each side, and the verify functions combine them with a storage lookup and, for an upload, a
 * size check. Failures travel back as the error of the Result or Status. The download check
 * removes a copy that fails it, while the upload check leaves both sides as they are.
 */
#include "porvale/engine/verify.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include <openssl/evp.h>

#include "local_source.hpp"
#include "object_reads.hpp"
#include "port_ids.hpp"
#include "porvale/engine/object_requests.hpp"

namespace porvale::engine {
namespace {

// 8 MiB, the most one local read asks for, so memory use does not grow with the file.
constexpr std::size_t kHashBuffer = 8u << 20;

// One SHA-256 computation.
class Sha256 {
 public:
  Sha256() : ctx_(EVP_MD_CTX_new(), EVP_MD_CTX_free) { EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr); }
  void update(const std::uint8_t* data, std::size_t size) { EVP_DigestUpdate(ctx_.get(), data, size); }
  // Call it once, last: the context takes no more data after the final step. The buffer starts at
  // OpenSSL's largest digest size and is cut to the 32 bytes SHA-256 writes.
  Digest finish() {
    Digest out(EVP_MAX_MD_SIZE);
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx_.get(), out.data(), &len);
    out.resize(len);
    return out;
  }

 private:
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx_;
};

// Owns a descriptor and closes it at the end of the scope; a negative one means there is nothing
// to close. Copying is barred because two owners would close the same number twice.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  [[nodiscard]] int get() const { return fd_; }

 private:
  int fd_;
};

// The local file's size now: through its descriptor when it is open, else by its path.
std::optional<std::uint64_t> local_size(const LocalFile& file) {
  struct stat st{};
  const int r = file.fd >= 0 ? ::fstat(file.fd, &st) : ::stat(file.path.c_str(), &st);
  if (r != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace

Result<Digest> hash_local_file(const LocalFile& file) {
  // A descriptor the caller passed in is borrowed: the guard then holds -1 and leaves it open.
  Fd opened(file.fd >= 0 ? -1 : ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC));
  const int fd = file.fd >= 0 ? file.fd : opened.get();
  if (fd < 0) return fail(EngineError::io(errno));
  std::vector<std::uint8_t> buffer(kHashBuffer);
  Sha256 sha;
  off_t offset = 0;
  for (;;) {
    // Reading at an explicit offset starts at byte 0 wherever the descriptor's own position is,
    // and leaves that position unmoved.
    const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(EngineError::io(errno));
    }
    if (n == 0) break;
    // Advances by what was really read, since a read may return less than the buffer holds.
    offset += n;
    sha.update(buffer.data(), static_cast<std::size_t>(n));
  }
  return sha.finish();
}

Result<Digest> hash_device_object(const Device& device, const mtp::StorageInfo& /*storage*/, std::uint64_t handle,
                                  std::uint64_t size, bool partial_reads, const Cancel& cancel) {
  auto id = port_id(handle);
  if (!id) return fail(id.error());
  Sha256 sha;
  const bool windowed = reads_windowed(partial_reads, device.core().caps(), size);
  auto read = read_object(device, *id, windowed, std::nullopt, cancel, {},
                          [&](std::span<const std::uint8_t> chunk) -> Status {
                            // Chunks go into the hash in the order they are handed over, so the
                            // digest depends on that order.
                            sha.update(chunk.data(), chunk.size());
                            return {};
                          });
  if (!read) return fail(read.error());
  return sha.finish();
}

Status verify_against_device(const Device& device, const LocalFile& local_file, std::uint64_t storage_id,
                             std::uint64_t handle, std::uint64_t size) {
  auto storage = timed_storage(device, storage_id);
  if (!storage) return fail(storage.error());
  auto remote = hash_device_object(device, *storage, handle, size, device.supports_partial_download(), device.cancel());
  if (!remote) return fail(remote.error());
  auto local = hash_local_file(local_file);
  if (!local) return fail(local.error());
  if (*remote != *local) return fail(EngineError::ChecksumMismatch{});
  return {};
}

Status verify_download_or_remove(const Device& device, std::uint64_t storage_id, std::uint64_t handle,
                                 std::uint64_t size, const std::filesystem::path& local_path, bool verify) {
  if (!verify) return {};
  auto checked = verify_against_device(device, local_path, storage_id, handle, size);
  // A cancelled check says nothing about the copy, so the file stays; after a mismatch or a read
  // error it is removed.
  if (checked || checked.error().is<EngineError::Cancelled>()) return checked;
  std::error_code ignored;
  // The error_code overload does not throw, and its result is dropped so that the caller sees why
  // the check failed.
  std::filesystem::remove(local_path, ignored);
  return checked;
}

Status verify_upload(const Device& device, std::uint64_t storage_id, std::uint64_t handle, std::uint64_t expected_size,
                     const LocalFile& local_file, bool verify) {
  auto storage = timed_storage(device, storage_id);
  if (!storage) return fail(storage.error());
  auto info = object_info(device, handle);
  if (!info) return fail(info.error());
  // The size is compared even when verify is false; that flag adds the digests.
  if (info->size != expected_size) return fail(EngineError::SizeMismatch{expected_size, info->size});
  if (!verify) return {};
  auto local = hash_local_file(local_file);
  if (!local) return fail(local.error());
  auto remote =
      hash_device_object(device, *storage, handle, info->size, device.supports_partial_download(), device.cancel());
  if (!remote) return fail(remote.error());
  if (*remote != *local) {
    // A file that is no longer the size it was sent at changed on this side: the Device is not to blame.
    if (auto now = local_size(local_file); now && *now != expected_size) {
      return fail(local_file_changed(local_file.path,
                                     fmt::format("it was {} bytes when sent and is {} bytes now", expected_size, *now)));
    }
    // Also reached when the size now cannot be read, or is unchanged while the bytes differ.
    return fail(EngineError::ChecksumMismatch{});
  }
  return {};
}

}  // namespace porvale::engine

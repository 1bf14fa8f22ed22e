#include "core/config/config_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core/utilities/log.h"
#include "core/utilities/regular_file.h"

namespace brisnel {

namespace {

using nlohmann::json;

// Far more than the eight members take; a larger file is not a settings file
// and is not read into memory.
constexpr std::size_t MAX_FILE_SIZE = 1 << 20;

// An index is a JSON integer that fits 64 signed bits, kept to its low 32 bits
// so that -1 and 4294967295 read alike. Any other value takes the fallback.
std::uint32_t ReadIndex(const json& object, const char* key, std::uint32_t fallback) {
  auto it = object.find(key);
  if (it == object.end()) return fallback;
  if (it->is_number_unsigned()) {
    auto value = it->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return fallback;
    }
    return static_cast<std::uint32_t>(value);
  }
  if (it->is_number_integer()) return static_cast<std::uint32_t>(it->get<std::int64_t>());
  return fallback;
}

bool ReadFlag(const json& object, const char* key, bool fallback) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_boolean()) return fallback;
  return it->get<bool>();
}

// Links are followed this many times at most, as the system does.
constexpr int MAX_LINKS = 40;
constexpr int MAX_TEMPORARY_NAMES = 100;

// The file that the path names once the symbolic links at its end are
// followed, so that a linked settings file is updated where it lives. A path
// that does not exist yet names itself. False, with errno set, for a loop or
// a link that cannot be read.
bool ResolveLinks(const std::string& path, std::string* target) {
  std::string current = path;
  for (int hops = 0; hops <= MAX_LINKS; ++hops) {
    struct stat status;
    if (lstat(current.c_str(), &status) != 0) {
      if (errno != ENOENT) return false;
      *target = current;
      return true;
    }
    if (!S_ISLNK(status.st_mode)) {
      *target = current;
      return true;
    }
    std::string link(PATH_MAX, '\0');
    const ssize_t length = readlink(current.c_str(), link.data(), link.size());
    if (length < 0) return false;
    if (static_cast<std::size_t>(length) >= link.size()) {
      errno = ENAMETOOLONG;
      return false;
    }
    link.resize(static_cast<std::size_t>(length));
    if (link.empty() || link[0] == '/') {
      current = link;
    } else {
      const std::size_t slash = current.find_last_of('/');
      current = (slash == std::string::npos ? std::string() : current.substr(0, slash + 1)) + link;
    }
  }
  errno = ELOOP;
  return false;
}

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

// Rewrites the regular file itself; errno is set when it fails.
bool WriteInPlace(const std::string& target, const std::string& text) {
  const int fd = OpenRegularFile(target, O_WRONLY | O_CREAT | O_NOFOLLOW);
  if (fd < 0) return false;
  bool written = ftruncate(fd, 0) == 0 && WriteAll(fd, text) && fsync(fd) == 0;
  int error = errno;
  if (close(fd) != 0 && written) {
    written = false;
    error = errno;
  }
  errno = error;
  return written;
}

// The new file takes the old one's owner and group, so that a run under sudo
// does not leave the player a file they can no longer write. A process that
// may not give the file away keeps what it may: the group, or nothing.
bool KeepOwner(int fd, const struct stat& old) {
  return fchown(fd, old.st_uid, old.st_gid) == 0 ||
         fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0;
}

}  // namespace

RuntimeSettings ConfigFile::Read(const std::string& path) {
  RuntimeSettings settings;

  std::string text;
  std::string bytes;
  if (ReadRegularFile(path, MAX_FILE_SIZE, &bytes)) {
    std::istringstream file(bytes);
    std::string line;
    while (std::getline(file, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      text += line;
      text += "\n";
    }
  }

  // One value is read and whatever follows it is left alone.
  json document;
  std::istringstream stream(text);
  try {
    stream >> document;
  } catch (const json::exception&) {
    document = json();
  }
  if (!document.is_object()) {
    std::cerr << "Config file corrupted. Using default." << std::endl;
    return settings;
  }

  settings.fullscreen = ReadFlag(document, "fullscreen", false);
  settings.adapter = ReadIndex(document, "adapter", 0);
  settings.free_camera = ReadFlag(document, "free_camera", false);
  settings.frustum_culling = ReadFlag(document, "frustum_culling", false);
  settings.mouse_lock = ReadFlag(document, "mouse_lock", true);
  settings.render_resolution = ReadIndex(document, "render_resolution", 0);
  settings.window_resolution = ReadIndex(document, "window_resolution", 0);
  settings.scene = ReadIndex(document, "scene", 0);
  return settings;
}

void ConfigFile::Write(const std::string& path, const RuntimeSettings& settings) {
  // The object's members are kept sorted by key, which is the file's order.
  json document = json::object();
  document["adapter"] = static_cast<std::uint64_t>(settings.adapter);
  document["window_resolution"] = static_cast<std::uint64_t>(settings.window_resolution);
  document["render_resolution"] = static_cast<std::uint64_t>(settings.render_resolution);
  document["scene"] = static_cast<std::uint64_t>(settings.scene);
  document["mouse_lock"] = settings.mouse_lock;
  document["fullscreen"] = settings.fullscreen;
  document["free_camera"] = settings.free_camera;
  document["frustum_culling"] = settings.frustum_culling;
  std::string text = document.dump(2) + "\n";

  const std::string failed = "Couldn't write settings file " + path + ": ";
  std::string target;
  if (!ResolveLinks(path, &target)) {
    Log(failed + std::strerror(errno));
    return;
  }
  struct stat status;
  const bool exists = stat(target.c_str(), &status) == 0;
  if (exists && !S_ISREG(status.st_mode)) {
    Log(failed + "it is not a regular file");
    return;
  }
  // A file without write permission is the player's choice; root could
  // replace it, but leaves it alone too.
  if (exists && ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
                 access(target.c_str(), W_OK) != 0)) {
    Log(failed + "it is read-only, so it is left as it is");
    return;
  }

  // Written beside the file and renamed over it, so a crash mid-write never
  // leaves half a settings file. The temporary file is always a new one, so a
  // stale file or link of that name is never written through.
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < MAX_TEMPORARY_NAMES && fd < 0; ++attempt) {
    temporary = target + ".tmp" + (attempt == 0 ? "" : "." + std::to_string(attempt));
    fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    // Where no file can be made beside it, the file itself is rewritten.
    const bool no_room = errno == EACCES || errno == EPERM || errno == EROFS ||
                         errno == ENAMETOOLONG || errno == EEXIST;
    if (!no_room || !WriteInPlace(target, text)) Log(failed + std::strerror(errno));
    return;
  }
  if (exists) {
    KeepOwner(fd, status);
    fchmod(fd, status.st_mode & 07777);
  }
  const bool written = WriteAll(fd, text) && fsync(fd) == 0;
  const int write_error = errno;
  if (close(fd) != 0 || !written) {
    Log(failed + std::strerror(written ? errno : write_error));
    unlink(temporary.c_str());
    return;
  }
  if (rename(temporary.c_str(), target.c_str()) != 0) {
    // A file that cannot be replaced (a bind-mounted one gives EBUSY) may
    // still be writable itself: the settings are not dropped for that.
    const int rename_error = errno;
    unlink(temporary.c_str());
    if (!WriteInPlace(target, text)) {
      Log(failed + std::strerror(rename_error) +
          ", and rewriting it failed: " + std::strerror(errno));
    }
  }
}

}  // namespace brisnel

// HTTP downloads through libcurl, written to the target in 1 KiB blocks.
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <vector>

#include "platform/platform_update.h"

namespace tessaly::platform {

namespace {

constexpr size_t kBlock = 1024;

// State of one download, shared by HttpDownload and the curl callbacks, which get it as their user
// pointer. `block` gathers body bytes until kBlock of them are there; `stop` stays Done unless a
// callback ends the transfer for a reason curl's own code cannot express.
struct Transfer {
  std::FILE* file = nullptr;
  CURL* curl = nullptr;
  DownloadOwner* owner = nullptr;
  const std::atomic<int>* cancel = nullptr;
  uint64_t maxBytes = 0;
  uint64_t received = 0;
  uint32_t blocksWritten = 0;
  bool started = false;
  // The last moment a byte arrived; a silence of `stall` ends the download.
  std::chrono::steady_clock::time_point lastByte = std::chrono::steady_clock::now();
  // No real count is -1, so the first OnProgress call restarts the silence clock.
  curl_off_t lastCount = -1;
  std::chrono::seconds stall{30};
  DownloadResult stop = DownloadResult::Done;  // why the write callback refused
  std::vector<char> block;
};

bool Cancelled(const Transfer& t) { return t.cancel && t.cancel->load() != 0; }

// Writes the gathered bytes, a full block or the shorter last one. The owner hears the zero-based
// block number before the write, so a block that then fails has already been announced.
bool WriteBlock(Transfer& t) {
  if (t.owner) t.owner->OnDownloadPosition(t.blocksWritten);
  if (std::fwrite(t.block.data(), 1, t.block.size(), t.file) != t.block.size()) return false;
  ++t.blocksWritten;
  t.block.clear();
  return true;
}

// The first bytes of the body: the status is known, and the length when the
// server sent one.
bool StartBody(Transfer& t) {
  t.started = true;
  long status = 0;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) {
    t.stop = DownloadResult::HttpStatus;
    return false;
  }
  curl_off_t length = -1;
  curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (length >= 0) {
    if (t.maxBytes && static_cast<uint64_t>(length) > t.maxBytes) {
      t.stop = DownloadResult::TooLarge;
      return false;
    }
    // Rounded up to whole blocks: 2500 bytes give (2500 + 1023) / 1024 = 3. Without a length from
    // the server the owner hears no range.
    if (t.owner) t.owner->OnDownloadRange(static_cast<uint32_t>((static_cast<uint64_t>(length) + kBlock - 1) / kBlock));
  }
  return true;
}

// Curl hands over the body in pieces of its own size, which are cut into blocks here: with 1000
// bytes waiting and 100 arriving, 24 complete a block and 76 start the next. Returning 0 for a
// piece that holds bytes makes curl give up with a write error, so the real reason goes into
// `stop` first.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
  Transfer& t = *static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  if (!t.started && !StartBody(t)) return 0;
  t.received += bytes;
  // Counts what really arrives, for a body whose length was not announced; the piece that crosses
  // the limit is not stored.
  if (t.maxBytes && t.received > t.maxBytes) {
    t.stop = DownloadResult::TooLarge;
    return 0;
  }
  size_t used = 0;
  while (used < bytes) {
    if (Cancelled(t)) {
      t.stop = DownloadResult::Cancelled;
      return 0;
    }
    const size_t take = std::min(kBlock - t.block.size(), bytes - used);
    t.block.insert(t.block.end(), data + used, data + used + take);
    used += take;
    if (t.block.size() == kBlock && !WriteBlock(t)) {
      t.stop = DownloadResult::TargetNotWritten;
      return 0;
    }
  }
  return bytes;
}

// A non-zero return makes curl abort. Cancelling leaves `stop` alone, since FromCurl reads a bare
// abort as Cancelled; a stall has to set it to be told apart.
int OnProgress(void* user, curl_off_t, curl_off_t now, curl_off_t, curl_off_t) {
  Transfer& t = *static_cast<Transfer*>(user);
  if (Cancelled(t)) return 1;
  const auto clock = std::chrono::steady_clock::now();
  if (now != t.lastCount) {
    t.lastCount = now;
    t.lastByte = clock;
  } else if (clock - t.lastByte >= t.stall) {
    t.stop = DownloadResult::Stalled;
    return 1;
  }
  return 0;
}

// `stop` goes before curl's code, because CURLE_WRITE_ERROR alone would not tell a bad status or
// an oversized body from a failed write.
DownloadResult FromCurl(CURLcode code, const Transfer& t) {
  if (t.stop != DownloadResult::Done) return t.stop;
  switch (code) {
    case CURLE_OK: return DownloadResult::Done;
    case CURLE_ABORTED_BY_CALLBACK: return DownloadResult::Cancelled;
    case CURLE_OPERATION_TIMEDOUT: return DownloadResult::Stalled;
    case CURLE_PARTIAL_FILE: return DownloadResult::Incomplete;
    case CURLE_FILESIZE_EXCEEDED: return DownloadResult::TooLarge;
    case CURLE_WRITE_ERROR: return DownloadResult::TargetNotWritten;
    default: return DownloadResult::Failed;
  }
}

}  // namespace

// Runs one download and blocks until it ends. An existing target is truncated as soon as it is
// opened, and a failure after that removes it, so a caller should expect the old content to be
// lost either way.
DownloadResult HttpDownload(const std::string& url, const std::string& targetPath, DownloadOwner* owner,
                            const std::atomic<int>* cancel, const DownloadLimits& limits) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  Transfer t;
  t.owner = owner;
  t.cancel = cancel;
  t.maxBytes = limits.maxBytes;
  t.block.reserve(kBlock);
  if (Cancelled(t)) return DownloadResult::Cancelled;
  t.file = std::fopen(targetPath.c_str(), "wb");
  if (!t.file) return DownloadResult::TargetNotWritten;
  t.curl = curl_easy_init();
  if (!t.curl) {
    std::fclose(t.file);
    std::remove(targetPath.c_str());
    return DownloadResult::Failed;
  }
  const long stall = limits.stallSeconds ? static_cast<long>(limits.stallSeconds) : 30L;
  curl_easy_setopt(t.curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(t.curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(t.curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(t.curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(t.curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(t.curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(t.curl, CURLOPT_CONNECTTIMEOUT, stall);
  // A server that sends nothing for `stall` seconds ends the download
  // (checked in OnProgress, which curl calls at least once a second).
  t.stall = std::chrono::seconds(stall);
  if (limits.maxBytes) curl_easy_setopt(t.curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
  curl_easy_setopt(t.curl, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(t.curl, CURLOPT_WRITEDATA, &t);
  // Curl makes no progress calls by default, and both the stall limit and cancelling during a
  // silence depend on them.
  curl_easy_setopt(t.curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(t.curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(t.curl, CURLOPT_XFERINFODATA, &t);

  const CURLcode code = curl_easy_perform(t.curl);
  DownloadResult result = FromCurl(code, t);
  if (result == DownloadResult::Done && !t.started) {
    // An empty body: the status still decides.
    if (!StartBody(t)) result = t.stop;
  }
  // The rest that filled no whole block: of 2500 bytes, OnBody has written 2048 and 452 are left.
  if (result == DownloadResult::Done && !t.block.empty() && !WriteBlock(t)) result = DownloadResult::TargetNotWritten;
  curl_easy_cleanup(t.curl);
  // Buffered data may reach the disk only on closing, so a full disk can first show here; an
  // earlier failure keeps its own result.
  if (std::fclose(t.file) != 0 && result == DownloadResult::Done) result = DownloadResult::TargetNotWritten;
  if (result != DownloadResult::Done) std::remove(targetPath.c_str());
  return result;
}

}  // namespace tessaly::platform

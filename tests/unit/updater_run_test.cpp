// The updater's update end to end against a server on 127.0.0.1: a signed
// RAR package is downloaded, checked, unpacked flat into a temporary program
// folder, the running stand-in main program is stopped and started again.
#include <gtest/gtest.h>
#include <signal.h>
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "fixtures/rar_writer.h"
#include "fixtures/update_fixture.h"
#include "fixtures/update_server.h"
#include "platform/platform_update.h"
#include "updater/common/product_files.h"
#include "updater/core/package_unpack.h"
#include "updater/core/update_run.h"

namespace tessaly::test {
namespace {

namespace fs = std::filesystem;
using update::UpdateOutcome;

// Runs complete updates in a temporary program folder, with a real process playing the main
// program. Each start of that process adds its pid to started.txt, which the helpers poll to learn
// who was started and whether it still lives. The fixture creates a fresh signing key, starts the
// first process and offers Package, Sign, Publish and Run, normally used in that order. Tests then
// compare the outcome, the status texts, the folder listing and the recorded version with the
// state before. Failed updates must leave that listing and version unchanged.
bool Running(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return false;
  // The program name stands in parentheses and may itself contain spaces or a closing one, so the
  // last one is searched for. In "42 (a) b) S 1" the state letter S is two characters after it.
  const size_t close = text.rfind(')');
  // A state of Z is a process that has ended but was not yet reaped by its parent; it counts as
  // stopped.
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

// A log that does not exist yet gives an empty list, so callers can poll before the first start.
std::vector<int> StartedPids(const std::string& folder) {
  std::vector<int> pids;
  std::ifstream log(folder + "/started.txt");
  int pid;
  while (log >> pid) pids.push_back(pid);
  return pids;
}

// Waits (up to a minute) until the stand-in has noted `count` starts.
std::vector<int> WaitForStarts(const std::string& folder, size_t count) {
  // 600 rounds of 100 ms make the minute. The loop ends early once enough pids are there.
  for (int i = 0; i < 600 && StartedPids(folder).size() < count; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // After a timeout this returns fewer pids than asked for, so callers must check the size before
  // indexing.
  return StartedPids(folder);
}

// Only the top level is listed, but names starting with a dot are included, so leftover hidden
// work folders would show up in a comparison. The set makes the order of the directory irrelevant.
std::set<std::string> Listing(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

class UpdaterRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.running());
    // libsodium must be initialised before keys are made. It returns 1 when an earlier test
    // already did so, hence the check for not negative.
    ASSERT_GE(sodium_init(), 0);
    crypto_sign_keypair(publicKey, secretKey);
    // 32 key bytes give 64 hex digits plus the terminating zero.
    char hex[65];
    sodium_bin2hex(hex, sizeof hex, publicKey, sizeof publicKey);
    // The variable is set here and not in a member initializer because its value exists only once
    // the key pair does.
    key = std::make_unique<ScopedEnv>("TESSALY_UPDATE_PUBKEY", hex);
    fs::create_directory(programFolder);
    WriteDataFile(programFolder, 123, 1);
    fs::copy_file(TESSALY_UPDATE_STAND_IN, programFolder + "/TessalyForWindows");
    ASSERT_TRUE(platform::StartProgram(programFolder + "/TessalyForWindows"));
    // Waiting for the first pid makes sure the program is really up before a test tries to replace
    // it.
    const std::vector<int> pids = WaitForStarts(programFolder, 1);
    ASSERT_EQ(pids.size(), 1u);
    firstPid = pids[0];
  }
  void TearDown() override {
    // This covers the first process and those an update started. The folder still exists here,
    // because members are destroyed after TearDown; a pid that has already gone merely makes kill
    // fail.
    for (int pid : StartedPids(programFolder)) kill(pid, SIGKILL);
  }

  std::vector<uint8_t> Package() const {
    std::vector<uint8_t> newData(140555, 0);
    // 999 and 7 differ from the requested version 124 and product id 1, so a test that finds 124
    // and 1 knows they did not come from the package.
    PutLe(newData, 140547, 999, 4);
    PutLe(newData, 140551, 7, 4);
    // The entries mix both separators, climb out with "..", lack a folder or end without a name,
    // so one package covers installed and skipped names alike. 0100755 marks a regular file with
    // execute permission.
    return MakeRarArchive({
        {"Tessaly\\TessalyForWindows", ReadFileBytes(TESSALY_UPDATE_STAND_IN), 0100755},
        {"Tessaly\\TesalyForImage.dll", newData},
        {"Tessaly/readme.txt", {'n', 'e', 'w'}},
        {"root.txt", {'r'}},
        {"..\\..\\evil", {'e'}},
        {"a/../../b", {'b'}},
        {"Tessaly/..", {'d'}},
        {"Tessaly\\", {'x'}},
    });
  }
  std::vector<uint8_t> Sign(const std::vector<uint8_t>& bytes) const {
    std::vector<uint8_t> signature(crypto_sign_BYTES);
    // The signature is detached and covers the whole package, so changing one byte anywhere
    // invalidates it. Its length is fixed, so the length output can be null.
    crypto_sign_detached(signature.data(), nullptr, bytes.data(), bytes.size(), secretKey);
    return signature;
  }
  // The signature is served under the package's own path with ".sig" appended.
  void Publish(const std::vector<uint8_t>& package, const std::vector<uint8_t>& signature) {
    server.Put("/download/TessalyForWindows.rar", package);
    server.Put("/download/TessalyForWindows.rar.sig", signature);
  }
  UpdateOutcome Run(uint32_t productId = 1, const std::atomic<int>* cancel = nullptr,
                    platform::DownloadOwner* owner = nullptr) {
    update::UpdateRequest request;
    request.programFolder = programFolder;
    request.productId = productId;
    request.latestVersion = 124;
    request.cancel = cancel;
    request.owner = owner;
    // Texts accumulate over several runs within one test, so a test that reuses the fixture clears
    // the list or looks only at the last entry.
    request.status = [this](const std::string& text) { statuses.push_back(text); };
    return update::RunUpdate(request);
  }

  UpdateServer server;
  TempDir root;
  // Initialized from root, so it must stay declared after it; the same holds for url and server
  // below.
  const std::string programFolder = root.File("program");
  unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
  unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
  std::unique_ptr<ScopedEnv> key;
  ScopedEnv url{"TESSALY_UPDATE_URL", server.url()};
  ScopedEnv timeout{"TESSALY_UPDATE_TIMEOUT", "1"};
  std::vector<std::string> statuses;
  int firstPid = 0;
};

TEST_F(UpdaterRunTest, InstallsFlatRecordsTheVersionAndRestartsTheMainProgram) {
  const std::vector<uint8_t> package = Package();
  Publish(package, Sign(package));
  ASSERT_EQ(Run(), UpdateOutcome::Restarted);
  EXPECT_EQ(statuses, (std::vector<std::string>{"正在下载程序包文件...", "正在解压程序包文件...", "正在启动主执行程序...",
                                                "启动主执行程序成功"}));
  EXPECT_FALSE(Running(firstPid));
  // The new process writes its pid on its own schedule, so the log is polled rather than read
  // once.
  const std::vector<int> pids = WaitForStarts(programFolder, 2);
  ASSERT_EQ(pids.size(), 2u);
  EXPECT_TRUE(Running(pids[1]));

  // Flat: archive folders dropped, root entries and "." / ".." names skipped,
  // the package's data file beside the installed one; nothing outside.
  EXPECT_EQ(Listing(programFolder), (std::set<std::string>{"TessalyForWindows", "TesalyForImage.dll", "TessalyForImage.bak",
                                                           "readme.txt", "evil", "b", "started.txt"}));
  // The entry "..\..\evil" would have landed outside the program folder had its path been
  // followed.
  EXPECT_EQ(Listing(root.path()), std::set<std::string>{"program"});
  EXPECT_TRUE((fs::status(programFolder + "/TessalyForWindows").permissions() & fs::perms::owner_exec) != fs::perms::none);
  // The value comes from the request's latestVersion, not from the 999 in the packaged data file.
  EXPECT_EQ(update::ReadDataFileValue(programFolder, update::kVersionOffset), 124u);
  EXPECT_EQ(update::ReadDataFileValue(programFolder, update::kProductIdOffset), 1u);
  EXPECT_EQ(ReadFileBytes(programFolder + "/readme.txt"), (std::vector<uint8_t>{'n', 'e', 'w'}));
}

TEST_F(UpdaterRunTest, UnsignedOrBrokenPackagesInstallNothing) {
  const std::vector<uint8_t> package = Package();
  const std::vector<uint8_t> notArchive(4000, 'x');
  std::vector<uint8_t> tampered = package;
  // Flipping one bit keeps the size, so only the content can give the change away.
  tampered[tampered.size() / 2] ^= 1;
  // The last entries cut off in the middle of an entry's data.
  const std::vector<uint8_t> truncated(package.begin(), package.begin() + static_cast<long>(package.size()) - 60);
  std::vector<uint8_t> wrongKeySignature(crypto_sign_BYTES);
  {
    unsigned char otherPublic[crypto_sign_PUBLICKEYBYTES], otherSecret[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(otherPublic, otherSecret);
    // A well-formed signature over the right bytes, but made with a key other than the published
    // one.
    crypto_sign_detached(wrongKeySignature.data(), nullptr, package.data(), package.size(), otherSecret);
  }
  const std::vector<uint8_t> signature = Sign(package);
  // One byte less than crypto_sign_BYTES, otherwise correct.
  const std::vector<uint8_t> shortSignature(signature.begin(), signature.end() - 1);
  // Signed as it is, but one byte of readme.txt's data no longer matches
  // the entry's checksum.
  std::vector<uint8_t> badChecksum = package;
  const std::vector<uint8_t> readme = {'n', 'e', 'w'};
  // The last match is taken because the program packed before readme.txt may contain the same
  // three bytes. The assertion stops the test if the text is not found in the archive.
  const auto data = std::find_end(badChecksum.begin(), badChecksum.end(), readme.begin(), readme.end());
  ASSERT_NE(data, badChecksum.end());
  *data = 'N';
  struct Case {
    const char* what;
    std::vector<uint8_t> package, signature;
  } cases[] = {
      {"tampered", tampered, signature},
      {"wrong key", package, wrongKeySignature},
      {"short signature", package, shortSignature},
      {"not an archive", notArchive, Sign(notArchive)},
      {"truncated", truncated, Sign(truncated)},
      {"checksum", badChecksum, Sign(badChecksum)},
  };
  // Taken after the first start, so started.txt is already part of it.
  const std::set<std::string> before = Listing(programFolder);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    statuses.clear();
    Publish(c.package, c.signature);
    // The last three cases carry valid signatures, so their failure has to come from unpacking and
    // not from the signature check.
    EXPECT_EQ(Run(), UpdateOutcome::UnpackFailed);
    EXPECT_EQ(statuses.back(), "解压程序包文件失败");
    // Nothing installed, and the package deleted whether or not it was signed.
    EXPECT_EQ(Listing(programFolder), before);
    EXPECT_TRUE(Running(firstPid));  // the main program keeps running
    EXPECT_EQ(update::ReadDataFileValue(programFolder, update::kVersionOffset), 123u);
  }
  // A package that fails its signature is deleted.
  statuses.clear();
  Publish(tampered, Sign(package));
  Run();
  EXPECT_EQ(Listing(programFolder), before);
  // A "signature" far too long to be one.
  server.Put("/download/TessalyForWindows.rar.sig.behaviour", std::string("huge"));
  EXPECT_EQ(Run(), UpdateOutcome::UnpackFailed);
  EXPECT_EQ(Listing(programFolder), before);
}

// An entry that cannot take its place (a folder of its name is in the way)
// fails the install after the main program stopped: every file stays as it
// was, none half replaced, and the package is deleted.
TEST_F(UpdaterRunTest, AnInstallThatFailsLeavesThePreviousOneWhole) {
  WriteFileBytes(programFolder + "/readme.txt", {'o', 'l', 'd'});
  // A file cannot replace a directory of the same name. The entry zzz comes last both in the
  // archive and by name, after entries that could be installed.
  fs::create_directory(programFolder + "/zzz");
  // The packaged program is just the bytes "new", so comparing with this copy shows any
  // replacement.
  const std::vector<uint8_t> program = ReadFileBytes(programFolder + "/TessalyForWindows");
  std::vector<uint8_t> package = MakeRarArchive({
      {"Tessaly\\TessalyForWindows", {'n', 'e', 'w'}, 0100755},
      {"Tessaly\\TesalyForImage.dll", std::vector<uint8_t>(140555, 0)},
      {"Tessaly/readme.txt", {'n', 'e', 'w'}},
      {"Tessaly/new.txt", {'n', 'e', 'w'}},
      {"Tessaly/zzz", {'z'}},
  });
  Publish(package, Sign(package));
  const std::set<std::string> before = Listing(programFolder);
  EXPECT_EQ(Run(), UpdateOutcome::UnpackFailed);
  EXPECT_EQ(statuses.back(), "解压程序包文件失败");
  // new.txt did not exist before, so an equal listing also proves that it was not left behind.
  EXPECT_EQ(Listing(programFolder), before);
  EXPECT_EQ(ReadFileBytes(programFolder + "/readme.txt"), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(ReadFileBytes(programFolder + "/TessalyForWindows"), program);
  EXPECT_TRUE(fs::is_directory(programFolder + "/zzz"));
  EXPECT_EQ(update::ReadDataFileValue(programFolder, update::kVersionOffset), 123u);
}

TEST_F(UpdaterRunTest, DownloadFailuresKeepTheInstallation) {
  // 300 blocks of 1 KiB, well past the third block at which the owner cancels.
  const std::vector<uint8_t> package(300 * 1024, 'p');
  Publish(package, Sign(package));
  const std::set<std::string> before = Listing(programFolder);

  // "取消" during the download: the partial package is deleted.
  server.SetBehaviour("/download/TessalyForWindows.rar", "slow");
  struct CancelAtThirdBlock : platform::DownloadOwner {
    void OnDownloadRange(uint32_t) override {}
    void OnDownloadPosition(uint32_t block) override {
      if (block >= 3) cancel.store(1);
    }
    std::atomic<int> cancel{0};
  } owner;
  // Cancelling shows the same status text as a failed download; only the outcome tells them apart.
  EXPECT_EQ(Run(1, &owner.cancel, &owner), UpdateOutcome::Cancelled);
  EXPECT_EQ(statuses.back(), "下载程序包文件失败");
  EXPECT_EQ(Listing(programFolder), before);

  // A stalling server ends by the timeout; an unknown product fails at once.
  server.SetBehaviour("/download/TessalyForWindows.rar", "stall");
  EXPECT_EQ(Run(), UpdateOutcome::DownloadFailed);
  const size_t requests = server.Requests().size();
  for (uint32_t product : {0u, 13u}) EXPECT_EQ(Run(product), UpdateOutcome::DownloadFailed);
  // An unchanged count shows that ids 0 and 13 are refused before the server is contacted.
  EXPECT_EQ(server.Requests().size(), requests);
  EXPECT_EQ(Listing(programFolder), before);
  EXPECT_TRUE(Running(firstPid));
}

TEST(UpdaterUnpack, EntryNamesAreReducedToTheirLastPart) {
  struct Case {
    const char* entry;
    const char* name;
  } cases[] = {
      {"Tessaly\\TessalyForWindows", "TessalyForWindows"}, {"a/b/c.txt", "c.txt"},
      {"..\\..\\evil", "evil"}, {"a/../../b", "b"}, {"/etc/passwd", "passwd"},
      {"root.txt", ""}, {"\\root.txt", ""}, {"Tessaly\\", ""}, {"Tessaly/.", ""}, {"Tessaly/..", ""},
      {"Tessaly\\TesalyForImage.dll", "TessalyForImage.bak"}, {"", ""}, {"x/.TessalyForUpdate.staging", ""},
      {"x/.TessalyForUpdate.previous", ""},
  };
  // An empty name means the entry is skipped. A name needs a real folder before it: "/etc/passwd"
  // gives "passwd", while "\root.txt" has only an empty part in front and gives nothing.
  for (const Case& c : cases) EXPECT_EQ(update::UnpackedName(c.entry), c.name) << c.entry;
}

}  // namespace
}  // namespace tessaly::test

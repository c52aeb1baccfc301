/*
 * Prepares folders, clips and jobs for encoder tests, and gathers what the encoder reports and
 * writes. A test attaches a TTerminateLog before the events it wants, queues work with AddJob,
 * waits in WaitFinal, and can then compare FrameHashes of two files.
 */
#include "EncoderTestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>

#include "base/MainThreadCall.h"

namespace lumo::test {

std::string TempDir() {
  const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "_" + info->name();
  // Parameterized tests have slashes in their names: "Sizes/Enc" and "Runs/0" give the single
  // folder "Sizes_Enc_Runs_0" rather than nested ones.
  for (char &c : name) {
    if (c == '/') c = '_';
  }
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("lumo_encoder_tests-" + std::to_string(::getpid())) / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

std::string SharedClip(const std::string &name, double seconds, bool audio) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "lumo_encoder_clips";
  std::filesystem::create_directories(dir);
  const std::string path = (dir / name).string();
  // Only the name is looked up, so a clip of another length or with audio needs another name.
  if (!std::filesystem::exists(path)) MakeClip(path, seconds, audio, "", "160x120", "-c:v ffv1 -pix_fmt yuv420p");
  return path;
}

std::vector<std::string> FrameHashes(const std::string &path) {
  const std::string out =
      RunCommand("ffmpeg -nostdin -hide_banner -loglevel error -i '" + path + "' -map 0:v -f framemd5 - 2>&1");
  std::vector<std::string> hashes;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    // Keeps what follows the last comma; a line without one, such as an error merged in by 2>&1,
    // stays whole because npos + 1 is 0.
    hashes.push_back(line.substr(line.rfind(',') + 1));
  }
  return hashes;
}

TTerminateLog::TTerminateLog(TCustomEncoder &encoder) {
  // The handler holds this, so the log must outlive the encoder's last event.
  encoder.OnTerminate = [this](void *, const TTerminateInfo &info) {
    std::lock_guard lock(eventsLock_);
    events_.push_back(info);
  };
}

bool TTerminateLog::WaitFinal(std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    {
      // The lock ends with this block: a handler run by WaitAndProcess below takes the same
      // non-recursive mutex.
      std::lock_guard lock(eventsLock_);
      if (!events_.empty() && events_.back().TaskIndex == -1) return true;
    }
    MainThreadCaller().WaitAndProcess(20);
  }
  return false;
}

std::vector<TTerminateInfo> TTerminateLog::Events() {
  std::lock_guard lock(eventsLock_);
  return events_;
}

int AddJob(TCustomEncoder &encoder, const std::string &input, const std::string &inputOptions,
           const std::string &output, const std::string &outputOptions, TOutputOptions *hooks) {
  TInputOptions in;
  InitInputOptions(&in);
  in.FileOptions = inputOptions;
  const int index = encoder.AddTask(input, &in);
  EXPECT_GE(index, 0) << encoder.LastErrorMessage;
  if (index < 0) return index;
  TOutputOptions out;
  InitOutputOptions(&out);
  // The hooks replace all the defaults, and outputOptions then overrides their FileOptions.
  if (hooks) out = *hooks;
  out.FileOptions = outputOptions;
  const int ret = encoder.SetOutput(index, output, &out);
  EXPECT_GE(ret, 0) << encoder.LastErrorMessage;
  return ret < 0 ? ret : index;
}

}  // namespace lumo::test

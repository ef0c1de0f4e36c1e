// tools/check-packages against stand-in dpkg-query, apt-get, sudo and id: a PATH
// holding only them, so that what it would install, and how, is seen in their log.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "testing/test_support.h"

namespace {

// The stand-ins log each call as one line. dpkg-query knows the packages of
// FAKE_INSTALLED; apt-get cannot find those of FAKE_UNKNOWN until `update` ran, and
// fails with a lock error when FAKE_FAIL is set; id prints FAKE_UID.
constexpr const char* DPKG_QUERY = R"sh(#!/bin/bash
echo "dpkg-query $*" >>"$LOG"
for p in $FAKE_INSTALLED; do echo "$p installed"; done
)sh";
constexpr const char* APT_GET = R"sh(#!/bin/bash
echo "apt-get $*" >>"$LOG"
if [[ $1 == update ]]; then : >"$HERE/updated"; exit 0; fi
if [[ -n ${FAKE_FAIL:-} ]]; then
  echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)"
  exit 100
fi
for p in ${FAKE_UNKNOWN:-}; do
  if [[ ! -e $HERE/updated ]]; then echo "E: Unable to locate package $p"; exit 100; fi
done
echo "Setting up $2 ..."
)sh";
constexpr const char* SUDO = R"sh(#!/bin/bash
echo "sudo $*" >>"$LOG"
exec "$@"
)sh";
constexpr const char* ID = R"sh(#!/bin/bash
echo "${FAKE_UID:-0}"
)sh";
constexpr const char* LIST =
    "# a list as the project keeps it\n"
    "g++          build  the compiler\n"
    "libfoo-dev   build  foo files\n"
    "\n"
    "tmux         test   the terminal tests\n"
    "clang        ci     the fuzzers\n";

struct Check {
  int status = -1;
  std::string out;  // standard output, then standard error, as they came
  std::string log;  // the stand-ins' calls
};

class CheckPackages : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.ok());
    std::filesystem::create_directory("fake");
    const std::string source = std::string(SIG_SOURCE_ROOT) + "/tools/check-packages";
    std::filesystem::copy_file(source, "check-packages");
    sigtest::write_file("packages.txt", LIST);
    put("dpkg-query", DPKG_QUERY);
    put("apt-get", APT_GET);
    put("sudo", SUDO);
    put("id", ID);
  }
  void put(const std::string& name, const char* text) {
    sigtest::write_file("fake/" + name, text);
    std::filesystem::permissions("fake/" + name, std::filesystem::perms::owner_all);
  }
  // Runs the check for NEEDS with the environment settings ENV (VAR=value ...).
  Check run(const std::string& needs, const std::string& env) {
    const std::string here = folder_.path();
    const sigtest::CommandRun r = sigtest::run_command(
        "env -i PATH=" + here + "/fake HERE=" + here + " LOG=" + here + "/log " + env +
        " /bin/bash " + here + "/check-packages " + needs + " 2>&1");
    Check check;
    check.status = r.status;
    check.out = r.out;
    check.log = sigtest::file_exists("log") ? sigtest::read_file("log") : "";
    return check;
  }
  sigtest::ScratchFolder folder_;
};

TEST_F(CheckPackages, NothingMissingAsksDpkgOnceAndInstallsNothing) {
  const Check c = run("build test", "FAKE_INSTALLED='g++ libfoo-dev tmux'");
  EXPECT_EQ(c.status, 0) << c.out;
  EXPECT_EQ(c.out, "");
  EXPECT_EQ(c.log, "dpkg-query -W -f=${Package} ${db:Status-Status}\\n g++ libfoo-dev tmux\n");
}

TEST_F(CheckPackages, OnlyTheListsAskedForAreChecked) {
  EXPECT_EQ(run("build", "FAKE_INSTALLED='g++ libfoo-dev'").log,
            "dpkg-query -W -f=${Package} ${db:Status-Status}\\n g++ libfoo-dev\n");
  EXPECT_EQ(run("ci", "FAKE_INSTALLED='clang'").status, 0);
}

TEST_F(CheckPackages, MissingPackagesInstalledByRootWithoutUpdate) {
  const Check c = run("build test", "FAKE_INSTALLED='g++' FAKE_UID=0");
  EXPECT_EQ(c.status, 0) << c.out;
  EXPECT_NE(c.out.find("installing libfoo-dev tmux"), std::string::npos) << c.out;
  EXPECT_NE(c.log.find("\napt-get install -y -q libfoo-dev tmux\n"), std::string::npos) << c.log;
  EXPECT_EQ(c.log.find("update"), std::string::npos) << c.log;
  EXPECT_EQ(c.log.find("sudo"), std::string::npos) << c.log;
}

TEST_F(CheckPackages, AUserInstallsThroughSudo) {
  const Check c = run("build", "FAKE_INSTALLED='g++' FAKE_UID=1000");
  EXPECT_EQ(c.status, 0) << c.out;
  EXPECT_NE(c.log.find("\nsudo apt-get install -y -q libfoo-dev\napt-get install -y -q libfoo-dev\n"),
            std::string::npos)
      << c.log;
}

TEST_F(CheckPackages, AUserWithoutSudoIsToldTheOneCommand) {
  std::filesystem::remove("fake/sudo");
  const Check c = run("build test", "FAKE_INSTALLED='g++' FAKE_UID=1000");
  EXPECT_EQ(c.status, 1);
  EXPECT_NE(c.out.find("\n  apt-get install -y libfoo-dev tmux\n"), std::string::npos) << c.out;
  EXPECT_EQ(c.log.find("apt-get"), std::string::npos) << c.log;
}

TEST_F(CheckPackages, APackageTheListsDoNotKnowUpdatesThemOnceThenInstalls) {
  const Check c = run("build", "FAKE_INSTALLED='g++' FAKE_UNKNOWN=libfoo-dev");
  EXPECT_EQ(c.status, 0) << c.out;
  EXPECT_NE(c.log.find("\napt-get install -y -q libfoo-dev\napt-get update -q\napt-get install -y -q libfoo-dev\n"),
            std::string::npos)
      << c.log;
}

TEST_F(CheckPackages, AFailedInstallEndsWithStatus1AndAptsError) {
  const Check c = run("build", "FAKE_INSTALLED='g++' FAKE_FAIL=1");
  EXPECT_EQ(c.status, 1);
  EXPECT_NE(c.out.find("E: Could not get lock /var/lib/dpkg/lock-frontend"), std::string::npos) << c.out;
  EXPECT_NE(c.out.find("apt-get install -y libfoo-dev"), std::string::npos) << c.out;
  EXPECT_EQ(c.log.find("update"), std::string::npos) << c.log;
}

TEST_F(CheckPackages, WithoutDpkgThePackagesAndTheirUseAreListedAndTheBuildGoesOn) {
  std::filesystem::remove("fake/dpkg-query");
  const Check c = run("build", "");
  EXPECT_EQ(c.status, 0);
  EXPECT_NE(c.out.find("  g++                  the compiler\n  libfoo-dev           foo files\n"),
            std::string::npos)
      << c.out;
  EXPECT_EQ(c.log, "");
}

// The project's own list: what only the browser build needs (emscripten, node,
// Chromium, the page's font) is in no list that `make`, `make run` or `make test`
// install, so the native build and its tests never need it.
TEST(ProjectPackages, TheBrowserBuildsPackagesAreInTheWebListOnly) {
  std::istringstream list(sigtest::read_file(std::string(SIG_SOURCE_ROOT) + "/tools/packages.txt"));
  std::map<std::string, std::string> need_of;
  for (std::string line; std::getline(list, line);) {
    std::istringstream fields(line);
    std::string package, need;
    if (!(fields >> package >> need) || package[0] == '#') continue;
    need_of[package] = need;
  }
  for (const char* package : {"emscripten", "nodejs", "chromium", "fonts-dejavu-core"})
    EXPECT_EQ(need_of[package], "web") << package;
}

}  // namespace

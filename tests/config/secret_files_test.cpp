/*
 * Checks how secret files are read and which source supplies the token. The first test covers the
 * reader's rules on owner, mode and kind of file. The others go through chooseToken, which looks
 * for a credential, then a token file, then the configured token, and which reports a bad token
 * file instead of falling back to the configuration. Each test writes into a temporary directory
 * of its own, with modes that satisfy the reader unless a refusal is the point.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "config/private_file.h"
#include "config/token_source.h"
#include "testutil/tempdir.h"

using namespace vodarurer::config;
using vodarurer::testutil::TempDir;

TEST(ReadPrivateFile, OnlyAFileThatIsRootsAloneIsRead) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files other owners";
  TempDir dir;
  // Each refused row differs from an accepted one in a single point. 0640 adds one bit for the
  // group and 0602 one bit for others, so a single bit beyond the owner's is enough for a refusal.
  struct Case {
    std::string name;
    unsigned mode;
    uid_t owner;
    std::string wantError;  // after `refusing client_key "<path>": `; empty: read
  } cases[] = {
      {"owner read and write", 0600, 0, ""},
      {"owner read only, as systemd gives credentials", 0400, 0, ""},
      {"group may read", 0640, 0, "mode 0640 lets group or others at it — chmod 600 it"},
      {"others may write", 0602, 0, "mode 0602 lets group or others at it — chmod 600 it"},
      {"another owner", 0600, 1000, "owned by uid 1000, not root — chown root it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.write("key.pem", "secret\n", c.mode);
    // A mode given at creation is cut by the umask: 022 would turn 0602 into 0600 and the row
    // would test nothing. Setting it again makes it exact, also for a file left over from the row
    // before.
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    ASSERT_EQ(::chown(path.c_str(), c.owner, 0), 0);
    auto content = readPrivateFile(path, "client_key");
    if (c.wantError.empty()) {
      ASSERT_TRUE(content) << content.error().message();
      // The content comes back unchanged, line end included; trimming is left to the caller.
      EXPECT_EQ(*content, "secret\n");
    } else {
      ASSERT_FALSE(content);
      EXPECT_EQ(content.error().message(), "refusing client_key \"" + path + "\": " + c.wantError);
    }
  }
  // Not blocked by a FIFO in the key's place, nor fooled by a directory.
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  // Nothing opens this FIFO for writing, so an ordinary blocking open for reading would hang the
  // test here.
  EXPECT_EQ(readPrivateFile(dir.file("fifo"), "token_file").error().message(),
            "refusing token_file \"" + dir.file("fifo") + "\": not a regular file");
  EXPECT_EQ(readPrivateFile(dir.path(), "token_file").error().message(),
            "refusing token_file \"" + dir.path() + "\": not a regular file");
  // A missing file gives "read", not "refusing", and only the start is compared because the
  // system's reason follows.
  EXPECT_TRUE(readPrivateFile(dir.file("missing"), "token_file").error().message().starts_with(
      "read token_file \"" + dir.file("missing") + "\": "));
}

TEST(ChooseToken, TheCredentialThenTheTokenFileThenTheConfiguration) {
  TempDir dir;
  const std::string credentials = dir.file("credentials");
  // The blanks and the line end around the value are there to be trimmed: the first row expects
  // plain from-credential.
  dir.write("credentials/token", "  from-credential\n", 0400);
  const std::string tokenFile = dir.write("token", "from-file\n", 0600);
  Config cfg;
  // Stays set through the whole loop, so each row won by a file also shows that the file beats the
  // configured token.
  cfg.Token = "from-config";
  cfg.TokenFile = tokenFile;

  // The directory "empty" is never created. A credential that is not there is no error, and the
  // choice moves on to the token file.
  struct Case {
    std::string name;
    std::string credentialsDirectory;
    std::string tokenFile;
    std::string wantToken, wantSource;
  } cases[] = {
      {"credential", credentials, tokenFile, "from-credential", "systemd credential " + credentials + "/token"},
      {"no credential in the directory", dir.file("empty"), tokenFile, "from-file", "token_file " + tokenFile},
      {"token file", "", tokenFile, "from-file", "token_file " + tokenFile},
      {"configuration", "", "", "from-config", "the configuration file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cfg.TokenFile = c.tokenFile;
    auto choice = chooseToken(cfg, c.credentialsDirectory);
    ASSERT_TRUE(choice) << choice.error().message();
    EXPECT_EQ(choice->token, c.wantToken);
    EXPECT_EQ(choice->source, c.wantSource);
  }
  // A token of blanks counts as none. The call still succeeds, with token and source both empty,
  // so a caller has to test for an empty token itself.
  cfg.Token = " ";
  cfg.TokenFile = "";
  auto none = chooseToken(cfg, "");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->token.empty() && none->source.empty());
}

TEST(ChooseToken, AFileMustHoldTheTokenAndNothingElse) {
  TempDir dir;
  // Trimming works on the ends only: " \n" shrinks to nothing, while the blank in "abc def" and
  // the line end inside "abc\ndef" stay and are refused.
  struct Case {
    std::string content;
    std::string wantError;  // after `token_file "<path>" `
  } cases[] = {
      {" \n", "holds no token"},
      {"abc def\n", "holds more than the token (a blank or control character inside it)"},
      {"abc\ndef\n", "holds more than the token (a blank or control character inside it)"},
  };
  for (const Case& c : cases) {
    Config cfg;
    // A usable token is configured so that a silent fallback would make the call succeed and fail
    // the test.
    cfg.Token = "from-config";
    cfg.TokenFile = dir.write("token", c.content, 0600);
    auto choice = chooseToken(cfg, "");
    ASSERT_FALSE(choice) << c.content;
    EXPECT_EQ(choice.error().message(), "token_file \"" + cfg.TokenFile + "\" " + c.wantError);
  }
}

// A token file holds the token on its one line: what an editor adds on its
// own (a byte-order mark, a Windows line end) is named, not sent along.
TEST(ChooseToken, AByteOrderMarkOrACarriageReturnIsRefused) {
  TempDir dir;
  // Blanks at the ends are trimmed, but a carriage return is refused even as the last character.
  // The byte-order mark is a separate literal because a hex escape runs on over hex digits, and a,
  // b and c are such digits.
  struct Case {
    std::string content;
    std::string wantError;  // after `token_file "<path>" `; empty: the token is "abc"
  } cases[] = {
      {"abc\n", ""},
      {"  abc  ", ""},
      {"\xEF\xBB\xBF" "abc\n", "starts with a byte-order mark — save it as plain text without one"},
      {"abc\r\n", "holds a carriage return (a Windows line end) — save it with a plain line end"},
      {"abc\r", "holds a carriage return (a Windows line end) — save it with a plain line end"},
  };
  for (const Case& c : cases) {
    Config cfg;
    cfg.TokenFile = dir.write("token", c.content, 0600);
    auto choice = chooseToken(cfg, "");
    if (c.wantError.empty()) {
      ASSERT_TRUE(choice) << choice.error().message();
      EXPECT_EQ(choice->token, "abc");
      continue;
    }
    ASSERT_FALSE(choice) << c.content;
    EXPECT_EQ(choice.error().message(), "token_file \"" + cfg.TokenFile + "\" " + c.wantError);
  }
}

// A link in the token file's place, or in the credential's, is not followed:
// whoever placed it would choose which of root's files goes to the
// controller as the token.
TEST(ChooseToken, ALinkIsNotFollowed) {
  TempDir dir;
  // The target's mode would pass. Its content holds a blank and would be refused too, so the exact
  // message below is what shows that the link was the reason.
  const std::string secret = dir.write("id_rsa", "-----BEGIN KEY-----\n", 0600);
  ASSERT_EQ(::symlink(secret.c_str(), dir.file("token").c_str()), 0);
  Config cfg;
  cfg.TokenFile = dir.file("token");
  auto choice = chooseToken(cfg, "");
  ASSERT_FALSE(choice);
  EXPECT_EQ(choice.error().message(),
            "refusing token_file \"" + cfg.TokenFile + "\": a symbolic link — name the file itself");

  // This target holds a valid token, so following the link would succeed.
  dir.write("credentials/real", "tok\n", 0400);
  ASSERT_EQ(::symlink(dir.file("credentials/real").c_str(), dir.file("credentials/token").c_str()), 0);
  // Takes the link of the first half out of play, leaving the credential as the one possible
  // source of the error.
  cfg.TokenFile = "";
  auto credential = chooseToken(cfg, dir.file("credentials"));
  ASSERT_FALSE(credential);
  EXPECT_TRUE(credential.error().message().ends_with("a symbolic link — name the file itself"))
      << credential.error().message();
}

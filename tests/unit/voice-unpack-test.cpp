/*
 * Checks the tar.gz unpacker by building archives as strings in memory, unpacking them into a
 * fresh temporary folder and comparing the disk with what was expected. Most cases go through the
 * fixture: unpack writes the bytes to a file and runs untarGz on it, then files reads the output
 * back as a map. The text of a refusal is kept in why, so a test can tell which limit stopped the
 * archive. Two tests go below that level and call TarWriter directly, one to choose the size of
 * the chunks and one to check the octal number reader.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "base/files.h"
#include "test-support.h"
#include "voice-archive.h"
#include "core/voice/tar-writer.h"
#include "core/voice/untar-gz.h"

using namespace std::string_literals;
namespace qvn {
namespace {

namespace fs = std::filesystem;
using test::tarEnd;
using test::TarEntry;
using test::tarEntry;

// Archive and output lie side by side under dir. A name that climbs one level out of dest
// therefore lands at dir / "evil", where the test can look for it.
class Unpack : public test::TempDir {
 protected:
  fs::path dest() const { return dir / "out"; }
  std::string why;  // the refusal of the last unpack

  // Unpacks the gzip bytes; true when it returned normally.
  bool unpack(const std::string& gz, UnpackLimits limits = {}) {
    const fs::path archive = dir / "in.tar.gz";
    EXPECT_TRUE(Files::writePrivate(archive, gz));
    // Only ZundaFail counts as a refusal. Any other exception leaves this function and fails the
    // test. A successful call does not clear why, so its text belongs to this call only after a
    // false.
    try {
      untarGz(archive.string(), dest().string(), limits);
      return true;
    } catch (const ZundaFail& e) {
      why = e.what();
      return false;
    }
  }

  // Every regular file below dest: relative path -> content.
  std::map<std::string, std::string> files() const {
    std::map<std::string, std::string> out;
    // With the error code, a dest that does not exist gives an empty map instead of an exception.
    // That matters for refused archives, which may never have created the folder.
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dest(), ec), end; !ec && it != end; it.increment(ec)) {
      // is_regular_file follows links, so the second test is what keeps a link to a file out of
      // the map.
      if (it->is_regular_file() && !it->is_symlink())
        out[fs::relative(it->path(), dest()).string()] = test::slurp(it->path());
    }
    return out;
  }
};

// One byte more than a tar block, so the long name and its NUL need two data blocks. It is also a
// single path piece far over the 255 bytes that common Linux file systems allow.
const std::string kMeta = std::string(513, 'm');

TEST_F(Unpack, AcceptedArchivesProduceTheirFiles) {
  using Files = std::map<std::string, std::string>;
  struct Case {
    const char* what;
    std::string tar;
    // The flag byte of the gzip header: 2 is FHCRC, 4 FEXTRA, 8 FNAME and 16 FCOMMENT. Each set
    // bit adds a field that the reader must step over before the deflate data.
    uint8_t gzipFlags;
    Files expect;
  };
  // The block edge: 512 bytes fill one tar block with no padding, while 513 bytes need a second
  // block with 511 bytes of padding.
  const std::string big512(512, 'x');
  const std::string big513(513, 'y');
  // 26 + 150 + 4 = 180 bytes, too long for the 100-byte name field of a tar header, hence the
  // separate L entry.
  const std::string longName = "open_jtalk_dic_utf_8-1.11/" + std::string(150, 'n') + ".bin";
  const Case cases[] = {
      {"dictionary folder with ./ names",
       tarEntry({"./open_jtalk_dic_utf_8-1.11/", "", '5'}) + tarEntry({"./open_jtalk_dic_utf_8-1.11/sys.dic", "DIC"}) +
           tarEntry({"open_jtalk_dic_utf_8-1.11/matrix.bin", "MAT"}) + tarEnd(),
       0,
       {{"open_jtalk_dic_utf_8-1.11/sys.dic", "DIC"}, {"open_jtalk_dic_utf_8-1.11/matrix.bin", "MAT"}}},
      {"long name through an L entry", test::tarLong(longName, "LONG") + tarEnd(), 0, {{longName, "LONG"}}},
      {"two L entries: the second applies to the header after",
       tarEntry({"././@LongLink", "first-long\0"s, 'L'}) + tarEntry({"././@LongLink", "second-long\0"s, 'L'}) +
           tarEntry({"short", "S"}) + tarEnd(),
       0,
       {{"second-long", "S"}}},
      {"ustar prefix", tarEntry({"name.txt", "P", '0', "pre/fix"}) + tarEnd(), 0, {{"pre/fix/name.txt", "P"}}},
      {"old header ignores the prefix field",
       tarEntry({"plain.txt", "O", '0', "ignored", false}) + tarEnd(),
       0,
       {{"plain.txt", "O"}}},
      {"links and pax headers are skipped",
       tarEntry({"hard", "", '1'}) + tarEntry({"soft", "", '2'}) + tarEntry({"pax", "30 path=elsewhere\n", 'x'}) +
           tarEntry({"glob", "20 comment=hello\n", 'g'}) + tarEntry({"after.txt", "A"}) + tarEnd(),
       0,
       {{"after.txt", "A"}}},
      {"entries named / and . are skipped",
       tarEntry({"/", "", '5'}) + tarEntry({".", "data"}) + tarEntry({"./", "", '5'}) + tarEntry({"k.txt", "K"}) +
           tarEnd(),
       0,
       {{"k.txt", "K"}}},
      {"empty, 512 and 513 byte files",
       tarEntry({"e", ""}) + tarEntry({"f512", big512}) + tarEntry({"f513", big513}) + tarEntry({"g", "G", '\0'}) +
           tarEnd(),
       0,
       {{"e", ""}, {"f512", big512}, {"f513", big513}, {"g", "G"}}},
      {"checksum as six digits, NUL and blank",
       [] {
         TarEntry e{"six.txt", "6"};
         std::string h = test::tarHeader(e);
         unsigned sum = 0;
         // The checksum is the sum of all 512 header bytes, with its own field at 148 to 155
         // counted as eight blanks of 32. The largest possible sum, 512 * 255 = 130560, is 377000
         // in octal, so six digits are enough.
         for (size_t i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? 32 : static_cast<unsigned char>(h[i]);
         char field[9];
         std::snprintf(field, sizeof field, "%06o", sum);
         // Only the layout of the field changes, not its value: six digits, a NUL, then a blank.
         // The header is followed by the one data byte and 511 zeros to fill the block.
         h.replace(148, 8, std::string(field, 6) + '\0' + ' ');
         return h + "6" + std::string(511, '\0') + tarEnd();
       }(),
       0,
       {{"six.txt", "6"}}},
      {"a name cut inside a character gets one U+FFFD for the cut bytes",
       tarEntry({"\xE3\x81"
                 "a.txt",
                 "U"}) +
           tarEnd(),
       0,
       {{"\xEF\xBF\xBD"
         "a.txt",
         "U"}}},
      {"gzip with FNAME", tarEntry({"n.txt", "N"}) + tarEnd(), 8, {{"n.txt", "N"}}},
      {"gzip with FEXTRA, FHCRC and FCOMMENT", tarEntry({"x.txt", "X"}) + tarEnd(), 4 | 2 | 16, {{"x.txt", "X"}}},
      {"bytes after the end block are ignored",
       tarEntry({"a.txt", "A"}) + tarEnd() + "garbage that is no header",
       0,
       {{"a.txt", "A"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this, files of the case before would still be there and the comparison below would
    // fail.
    fs::remove_all(dest());
    EXPECT_TRUE(unpack(test::gzipOf(c.tar, c.gzipFlags)));
    // The whole map is compared, so a file too many fails the case just like a missing or wrong
    // one.
    EXPECT_EQ(files(), c.expect);
  }
}

TEST_F(Unpack, RefusedArchivesThrowAndWriteNothingOutside) {
  struct Case {
    const char* what;
    std::string gz;
    UnpackLimits limits = {};
  };
  const std::string ok = tarEntry({"a.txt", "A"});
  const std::string good = test::gzipOf(ok + tarEnd());
  // XOR with a value other than zero changes a byte whatever it held, so both bytes are sure to
  // differ from the good stream.
  std::string corrupt = good;
  corrupt[good.size() / 2] ^= 0x55;
  corrupt[good.size() / 2 + 1] ^= 0x55;
  // A gzip file starts with 0x1f 0x8b, and its third byte names the method, where 8 is deflate.
  // Each copy breaks just one of these bytes.
  std::string badMagic = good;
  badMagic[0] = 0x1e;
  std::string badMethod = good;
  badMethod[2] = 7;
  // Each limit is set so that its case crosses it only by adding up or by skipped data. Two files
  // of 600 bytes pass 1000 together but not alone, the fourth entry is one more than 3, and 8192
  // bytes of pax data exceed 4096 although none of it becomes a file.
  UnpackLimits small;
  small.maxBytes = 1000;
  UnpackLimits fewEntries;
  fewEntries.maxEntries = 3;
  UnpackLimits shortStream;
  shortStream.maxStreamBytes = 4096;
  // The names with dots end above dest: a/b/../../../evil goes two folders down and three up. The
  // file cut at 3000 bytes has its 512-byte header and 2488 of its 5000 data bytes. The size
  // 77777777777 is octal for 8 GiB less one byte, while the data behind it is a single block.
  const Case cases[] = {
      {"../ name", test::gzipOf(ok + tarEntry({"../evil", "E"}) + tarEnd())},
      {".. inside a name", test::gzipOf(tarEntry({"a/b/../../../evil", "E"}) + tarEnd())},
      {"./../ name", test::gzipOf(tarEntry({"./../evil", "E"}) + tarEnd())},
      // Absolute names point into this test's own folder, which the unpack must not reach.
      {"absolute name", test::gzipOf(tarEntry({(dir / "evil").string(), "E"}) + tarEnd())},
      {"absolute folder", test::gzipOf(tarEntry({(dir / "evil").string(), "", '5'}) + tarEnd())},
      {".. through the ustar prefix", test::gzipOf(tarEntry({"evil", "E", '0', ".."}) + tarEnd())},
      {".. through a long name", test::gzipOf(test::tarLong("../../evil", "E") + tarEnd())},
      {"header byte changed", test::gzipOf(tarEntry({"a.txt", "A", '0', "", true, {}, {}, 20}) + tarEnd())},
      {"checksum field unreadable", test::gzipOf(tarEntry({"a.txt", "A", '0', "", true, {}, "zz"}) + tarEnd())},
      {"no end block", test::gzipOf(ok)},
      {"end of data inside a file", test::gzipOf(tarEntry({"a.txt", std::string(5000, 'a')}).substr(0, 3000))},
      {"truncated compressed stream", good.substr(0, good.size() / 2)},
      {"corrupt compressed stream", corrupt},
      {"wrong first byte", badMagic},
      {"wrong method", badMethod},
      {"short gzip header", good.substr(0, 6)},
      {"truncated FEXTRA length", std::string("\x1f\x8b\x08\x04\0\0\0\0\0\x03\x05", 11)},
      {"size field overflows", test::gzipOf(tarEntry({"a", "A", '0', "", true, "777777777777"}) + tarEnd())},
      {"size field in base-256",
       test::gzipOf(tarEntry({"a", "A", '0', "", true, "\x80\0\0\0\0\0\0\0\0\0\x10\0"s}) + tarEnd())},
      {"size field negative", test::gzipOf(tarEntry({"a", "A", '0', "", true, "-1"}) + tarEnd())},
      {"huge declared size with little data",
       test::gzipOf(tarEntry({"a", "A", '0', "", true, "77777777777"}) + tarEnd())},
      {"name piece longer than the file system allows",
       test::gzipOf(tarEntry({"././@LongLink", kMeta + '\0', 'L'}) + tarEntry({"x", "M"}) + tarEnd())},
      {"long name longer than a path", test::gzipOf(test::tarLong(std::string(5000, 'n'), "E") + tarEnd())},
      {"file bytes over the cap",
       test::gzipOf(tarEntry({"a", std::string(600, 'a')}) + tarEntry({"b", std::string(600, 'b')}) + tarEnd()), small},
      {"too many entries",
       test::gzipOf(tarEntry({"1", ""}) + tarEntry({"2", ""}) + tarEntry({"3", ""}) + tarEntry({"4", ""}) + tarEnd()),
       fewEntries},
      {"stream over the cap in skipped data", test::gzipOf(tarEntry({"p", std::string(8192, 'p'), 'x'}) + tarEnd()),
       shortStream},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dest());
    // A file left by one case must not make the next ones fail as well.
    fs::remove_all(dir / "evil");
    EXPECT_FALSE(unpack(c.gz, c.limits));
    EXPECT_FALSE(fs::exists(dir / "evil"));
    // A refusal need not leave dest empty: a.txt may have been written before the bad entry was
    // reached. Only the names of the refused entries must not show up.
    for (const auto& [name, body] : files()) EXPECT_EQ(name.find("evil"), std::string::npos) << name;
  }
}

TEST_F(Unpack, LinksAlreadyOnDiskAreNeverFollowed) {
  const fs::path outside = dir / "outside";
  fs::create_directories(outside);
  Files::writePrivate(outside / "target", "untouched");
  // The folder has to exist before the unpack so that the links can be planted in it.
  fs::create_directories(dest());
  fs::create_symlink(outside / "target", dest() / "file");
  fs::create_symlink(outside, dest() / "sub");

  // A link at a file's place is replaced by the file, the link's target stays as it was.
  EXPECT_TRUE(unpack(test::gzipOf(tarEntry({"file", "NEW"}) + tarEnd())));
  EXPECT_EQ(test::slurp(outside / "target"), "untouched");
  // Reading through a link would give the right content too, so the kind of the entry is checked
  // separately.
  EXPECT_FALSE(fs::is_symlink(dest() / "file"));
  EXPECT_EQ(test::slurp(dest() / "file"), "NEW");

  // A link at a folder's place is refused.
  EXPECT_FALSE(unpack(test::gzipOf(tarEntry({"sub/inner", "IN"}) + tarEnd())));
  EXPECT_FALSE(unpack(test::gzipOf(tarEntry({"sub/deeper/", "", '5'}) + tarEnd())));
  // Only target may be in the outside folder. A second entry would mean that inner or deeper was
  // created through the link.
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
}

// Paths as deep as the bound share their open folders from entry to entry; a
// deeper one is refused before any folder is made for it, so an archive of
// thousands of files thousands of folders deep costs no time.
TEST_F(Unpack, DeepPathsShareTheirFoldersAndHaveABound) {
  // Builds the folder part of a name: chain(3) is "d/d/d/".
  auto chain = [](int depth) {
    std::string path;
    for (int i = 0; i < depth; ++i) path += "d/";
    return path;
  };
  std::string tar;
  const std::string deepest = chain(128);
  for (int i = 0; i < 2000; ++i) tar += test::tarLong(deepest + "f" + std::to_string(i), std::to_string(i));
  // The path drops from 128 folders to 64 and goes back to 128, so folders kept open from the
  // entry before must be given up and entered again correctly.
  tar += test::tarLong(chain(64) + "mid", "m") + test::tarLong(deepest + "last", "z");
  EXPECT_TRUE(unpack(test::gzipOf(tar + tarEnd()))) << why;
  const auto got = files();
  // 2000 numbered files plus mid and last.
  EXPECT_EQ(got.size(), 2002u);
  EXPECT_EQ(got.at(deepest + "f1999"), "1999");
  EXPECT_EQ(got.at(chain(64) + "mid"), "m");
  EXPECT_EQ(got.at(deepest + "last"), "z");

  fs::remove_all(dest());
  std::string deeper;
  // 2040 folders take 4080 bytes, and with at most three digits the name stays under the 4096
  // bytes of a Linux path. The check of why below confirms that depth, not length, caused the
  // refusal.
  for (int i = 0; i < 500; ++i) deeper += test::tarLong(chain(2040) + std::to_string(i), "x");
  EXPECT_FALSE(unpack(test::gzipOf(deeper + tarEnd())));
  EXPECT_EQ(why, "path too deep");
  EXPECT_FALSE(fs::exists(dest() / "d" / "d"));
  // The bound counts folders, not the file name: with a maxDepth of 64, a file below 65 folders is
  // refused and one below 64 is accepted.
  EXPECT_FALSE(unpack(test::gzipOf(test::tarLong(chain(65) + "f", "x") + tarEnd()), UnpackLimits{.maxDepth = 64}));
  EXPECT_TRUE(unpack(test::gzipOf(test::tarLong(chain(64) + "f", "x") + tarEnd()), UnpackLimits{.maxDepth = 64}))
      << why;
}

TEST_F(Unpack, HeadersSplitAcrossChunksReadTheSame) {
  const std::string tar = tarEntry({"d/", "", '5'}) + tarEntry({"d/one", std::string(700, '1')}) +
                          test::tarLong("d/" + std::string(120, 'L'), "two") + tarEnd();
  // Size 1 splits each header at every byte. Sizes 511 and 513 shift by one byte against the
  // 512-byte blocks with each feed, so the cuts move through headers and data. The last size
  // passes the whole tar in one call.
  for (const size_t chunk : {size_t{1}, size_t{7}, size_t{511}, size_t{513}, tar.size()}) {
    SCOPED_TRACE(chunk);
    fs::remove_all(dest());
    fs::create_directories(dest());
    TarWriter w(dest().string());
    // The last chunk is cut to what is left, so feed never reads past the end of the tar.
    for (size_t at = 0; at < tar.size(); at += chunk)
      w.feed(reinterpret_cast<const uint8_t*>(tar.data()) + at, std::min(chunk, tar.size() - at));
    EXPECT_TRUE(w.finished());
    EXPECT_EQ(files(), (std::map<std::string, std::string>{{"d/one", std::string(700, '1')},
                                                           {"d/" + std::string(120, 'L'), "two"}}));
  }
}

TEST_F(Unpack, InflatingStopsAtTheEndBlock) {
  // A sound stream up to the end block, then bytes that are no deflate data at all.
  z_stream z{};
  // Negative window bits make zlib write raw deflate data without its own header, which is the
  // form a gzip file holds.
  deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  const std::string tar = tarEntry({"a.txt", "A"}) + tarEnd();
  std::string out(4096, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(tar.data()));
  z.avail_in = static_cast<uInt>(tar.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  // A full flush ends on a whole byte without marking the last block. The stream is still open
  // there, and an inflater that went on would take the next bytes as a new block.
  deflate(&z, Z_FULL_FLUSH);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  // The bits of 0xff announce block type 3, which deflate reserves, so inflating any of this gives
  // an error.
  const std::string garbage(70'000, '\xff');
  EXPECT_TRUE(unpack(test::gzipOf("", 0, out + garbage))) << why;
  EXPECT_EQ(files(), (std::map<std::string, std::string>{{"a.txt", "A"}}));
}

TEST_F(Unpack, MillionsOfEmptyEntriesStopAtTheEntryCap) {
  // Default caps: 100,000 entries is far above the dictionary's few dozen.
  std::string tar;
  // An entry of a kind that is skipped and has no data writes nothing, so only the count of
  // entries can stop this archive. 120,000 of them pass the cap of 100,000.
  const std::string one = tarEntry({"pax", "", 'x'});
  tar.reserve(one.size() * 120'000);
  for (int i = 0; i < 120'000; ++i) tar += one;
  EXPECT_FALSE(unpack(test::gzipOf(tar + tarEnd(), 0, test::rawDeflate(tar + tarEnd(), 1))));
  EXPECT_EQ(why, "too many entries");
}

TEST_F(Unpack, DecompressionBombStopsAtTheStreamCap) {
  // 1.1 GB of skipped entry data from about a megabyte of input, with the default caps:
  // a flushed block of zeros refers to nothing before it, so it can be repeated.
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(1 << 20, '\0');
  // Compresses one piece with the shared stream z. A full output buffer may mean that more is
  // waiting, so deflate is called again until it leaves room.
  auto push = [&](const std::string& in, int flush) {
    std::string got;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    do {
      z.next_out = reinterpret_cast<Bytef*>(out.data());
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, flush);
      got.append(out.data(), out.size() - z.avail_out);
    } while (z.avail_out == 0);
    return got;
  };
  // The declared 1,500,000,000 bytes are more than the 1100 MiB that follow, about 1.15 billion,
  // so all the zeros count as data of this one skipped entry and are never read as headers.
  std::string deflated =
      push(test::tarHeader({"bomb", "", 'x', "", true, test::octalField(1'500'000'000, 12)}), Z_FULL_FLUSH);
  const std::string block = push(std::string(1 << 20, '\0'), Z_FULL_FLUSH);
  for (int i = 0; i < 1100; ++i) deflated += block;
  // Finishing with no input only adds the closing block, so the deflate stream is complete and the
  // refusal cannot come from a cut stream.
  deflated += push("", Z_FINISH);
  deflateEnd(&z);
  EXPECT_FALSE(unpack(test::gzipOf("", 0, deflated)));
  EXPECT_EQ(why, "archive too large");
}

TEST(TarOctal, ReadsTheFieldForms) {
  // The digits are octal: 644 is 6 * 64 + 4 * 8 + 4 = 420, and -10 is -8. A field without digits,
  // with a wrong character or too big for 64 bits gives -1; the 24 sevens would need 72 bits.
  const std::pair<std::string, int64_t> cases[] = {
      {"0000644 ", 420}, {"644", 420}, {"   644", 420}, {"644\0\0\0"s, 420},
      {"+644", 420},     {"-10", -8},  {"", -1},        {"   ", -1},
      {"64a", -1},       {"8", -1},    {"+", -1},       {"777777777777777777777777", -1},
  };
  for (const auto& [text, want] : cases) {
    std::string field = text;
    // Short texts are filled with NULs to 12 bytes, the width of a tar size field. The overflow
    // case is longer and keeps its length.
    field.resize(std::max<size_t>(field.size(), 12), '\0');
    EXPECT_EQ(TarWriter::octal(reinterpret_cast<const uint8_t*>(field.data()), field.size()), want) << text;
  }
}

}  // namespace
}  // namespace qvn

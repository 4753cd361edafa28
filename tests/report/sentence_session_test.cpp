// The report sentences of a whole replay, as the far end of COM2 receives them: every
// sentence echoed on the console arrives whole, in order, three bytes longer than the
// length shown.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "support/run_binary.h"

namespace {

TEST(sentence_session, far_end_receives_every_echoed_sentence_with_its_terminator) {
    TempDir dir;
    const std::string sample =
        read_file(std::string(modes_source_dir()) + "/samples/replay-all-formats.txt");
    ASSERT_FALSE(sample.empty());
    write_file(dir.file("frames.txt"), sample);
    write_file(dir.file("com2.txt"), "");
    size_t frames = 0;
    for (char c : sample) frames += c == '*';

    RunResult r = run_binary({"--com1", "none", "--com2", "file:com2.txt"},
                             "2\nframes.txt\n" + std::string(frames, 'n'), dir.path, 120);
    ASSERT_FALSE(r.timed_out);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("perdue"), std::string::npos) << "replay dropped a sentence";

    const std::regex echo("\n\r(\\+[^ \n]*) ([0-9]+) \n");
    std::string expected;
    int sentences = 0;
    for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), echo);
         it != std::sregex_iterator(); ++it) {
        const std::string sentence = (*it)[1];
        EXPECT_EQ(std::to_string(sentence.size()), (*it)[2].str()) << sentence;
        expected += sentence + ";\r\n";
        ++sentences;
    }
    EXPECT_GT(sentences, 30);
    EXPECT_EQ(read_file(dir.file("com2.txt")), expected);

    const std::string position =
        "+8D4840D658C3840EE87AC6FF8A44,50,17,4840D6,,,,54.975,2.640,38000,,,,,0,0";
    EXPECT_NE(r.out.find("\n\r" + position + " 72 \n"), std::string::npos);
    EXPECT_NE(expected.find(position + ";\r\n"), std::string::npos);
    EXPECT_EQ((position + ";\r\n").size(), 75u);
}

}  // namespace

#include "publisher/follow/source_mirror.hpp"

#include <algorithm>
#include <memory>

#include <gtest/gtest.h>
#include <poll.h>

#include "tests/support/scratch_directory.hpp"
#include "tests/support/scripted_server.hpp"

namespace
{

using then = scripted_server::then;

constexpr const char* master = "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nlead.m3u8\n";

std::string fragment(const std::string& base, uint64_t number)
{
    return fragment_file_name({base, number});
}

std::string list_of(const std::string& base, uint64_t first, uint64_t behind)
{
    std::string text = "#EXTM3U\n";
    for (uint64_t n = first; n < behind; n++)
        text += "#EXTINF:1.000,\n" + fragment(base, n) + "\n";
    return text;
}

// A mirror of a server that the test scripts. Time passes only while the mirror rests, and then at
// once: by as much as the mirror wants to.
class SourceMirror : public testing::Test
{
protected:
    SourceMirror() { begin(); }

    void begin(std::optional<source_position> position = {})
    {
        mirror_.reset();
        mirror_ = std::make_unique<source_mirror>(client_, settings_, server_.url() + "/ch1",
                                                  "ch1.m3u8", spool());
        if (position)
            mirror_->resume(*position);
    }

    [[nodiscard]] std::string spool() const { return scratch_.path() / "spool"; }

    void offer(const std::string& name, const std::string& body, const std::string& headers = "")
    {
        server_.set_body("/ch1/" + name, body, headers);
    }

    void offer_fragments(const std::string& base, uint64_t first, uint64_t behind)
    {
        for (uint64_t n = first; n < behind; n++)
            offer(fragment(base, n), base + std::to_string(n));
    }

    // Asks until the condition holds, for so many rests; false: it never did.
    template <typename Condition>
    bool run_until(Condition condition, int rests = 40)
    {
        while (rests > 0) {
            mirror_->look(now_ms_);
            for (std::string& line : mirror_->report.lines)
                told_ += line.substr(line.find(": ") + 2) + '\n';
            mirror_->report.lines.clear();
            if (condition())
                return true;
            if (mirror_->look_again_ms() >= 0) {
                rests_.push_back(mirror_->look_again_ms());
                now_ms_ += mirror_->look_again_ms();
                rests--;
                continue;
            }
            pollfd polled{.fd = client_.fd(), .events = POLLIN, .revents = 0};
            poll(&polled, 1, static_cast<int>(client_.wait_ms()));
            client_.serve();
        }
        return false;
    }

    void run(int rests)
    {
        run_until([] { return false; }, rests);
    }

    [[nodiscard]] bool has(const std::string& name) const
    {
        return std::filesystem::exists(spool() + '/' + name);
    }

    [[nodiscard]] std::string content(const std::string& name) const
    {
        const byte_string bytes = read_file(spool() + '/' + name);
        return {bytes.begin(), bytes.end()};
    }

    [[nodiscard]] long asked_for(const std::string& name) const
    {
        const auto paths = server_.paths();
        return std::count(paths.begin(), paths.end(), "/ch1/" + name);
    }

    scratch_directory scratch_;
    scripted_server server_;
    http_settings settings_{.ca_file = "", .netrc = "", .most_ms = 500};
    http_client client_;
    std::unique_ptr<source_mirror> mirror_;
    int64_t now_ms_ = 100000;
    std::string told_;
    std::vector<int64_t> rests_;
};

} // namespace

TEST_F(SourceMirror, FetchesEachFragmentOnceOverOneConnection)
{
    offer("ch1.m3u8", master);
    offer("lead.m3u8", list_of("ch1", 3, 6));
    offer_fragments("ch1", 3, 6);
    ASSERT_TRUE(run_until([this] { return has(fragment("ch1", 5)); }));
    offer("lead.m3u8", list_of("ch1", 4, 7));
    offer_fragments("ch1", 6, 7);
    ASSERT_TRUE(run_until([this] { return has(fragment("ch1", 6)); }));
    run(4);
    for (uint64_t n = 3; n < 7; n++) {
        EXPECT_EQ(content(fragment("ch1", n)), "ch1" + std::to_string(n));
        EXPECT_EQ(asked_for(fragment("ch1", n)), 1);
    }
    EXPECT_EQ(content("lead.m3u8"), list_of("ch1", 4, 7));
    EXPECT_EQ(content("ch1.m3u8"), master);
    EXPECT_EQ(server_.connections(), 1);
    EXPECT_EQ(mirror_->report.fragments, 4u);
    EXPECT_EQ(mirror_->report.requests, server_.requests().size());
    EXPECT_EQ(mirror_->report.failures, 0u);
    EXPECT_TRUE(mirror_->report.there);
    EXPECT_EQ(told_, "");
}

TEST_F(SourceMirror, TakesAPlaylistOfOneLevel)
{
    offer("ch1.m3u8", list_of("ch1", 0, 2));
    offer_fragments("ch1", 0, 2);
    ASSERT_TRUE(run_until([this] { return has(fragment("ch1", 1)); }));
    EXPECT_EQ(content("ch1.m3u8"), list_of("ch1", 0, 2));
}

TEST_F(SourceMirror, AsksWhenTheNextFragmentIsDueAndSeldomWhereNothingComes)
{
    offer("ch1.m3u8", list_of("ch1", 0, 1));
    offer_fragments("ch1", 0, 2);
    ASSERT_TRUE(run_until([this] { return has(fragment("ch1", 0)); }));
    run(3);
    offer("ch1.m3u8", list_of("ch1", 0, 2));
    ASSERT_TRUE(run_until([this] { return has(fragment("ch1", 1)); }));
    rests_.clear();
    run(22);
    EXPECT_EQ(rests_.at(0), 750);
    EXPECT_EQ(rests_.at(1), 125);
    EXPECT_EQ(rests_.at(21), 500);
}

TEST_F(SourceMirror, AsksWhetherAListIsAnotherOneAndDoesNotRelyOnTheAnswer)
{
    offer("ch1.m3u8", list_of("ch1", 0, 1), "ETag: \"1\"\r\nLast-Modified: then\r\n");
    offer_fragments("ch1", 0, 2);
    ASSERT_TRUE(run_until([this] { return has(fragment("ch1", 0)); }));
    // From now on the server is wrong.
    server_.set("/ch1/ch1.m3u8", "HTTP/1.1 304 Not Modified\r\n\r\n");
    run(3);
    EXPECT_NE(server_.requests().back().find("If-None-Match: \"1\"\r\n"), std::string::npos);
    EXPECT_EQ(server_.requests().back().find("If-Modified-Since"), std::string::npos);
    const int64_t begin_ms = now_ms_;
    ASSERT_TRUE(run_until(
        [this] { return server_.requests().back().find("If-None-Match") == std::string::npos; }));
    EXPECT_LE(now_ms_ - begin_ms, 5500);
    EXPECT_TRUE(has(fragment("ch1", 0)));
}

TEST_F(SourceMirror, GoesByTheTimeWhereThereIsNoEntityTag)
{
    offer("ch1.m3u8", list_of("ch1", 0, 1), "Last-Modified: Sun, 22 Nov 2026 04:00:00 GMT\r\n");
    offer_fragments("ch1", 0, 1);
    ASSERT_TRUE(run_until([this] { return has(fragment("ch1", 0)); }));
    run(2);
    EXPECT_NE(
        server_.requests().back().find("If-Modified-Since: Sun, 22 Nov 2026 04:00:00 GMT\r\n"),
        std::string::npos);
}

TEST_F(SourceMirror, NeverTakesATornFragment)
{
    offer("ch1.m3u8", list_of("ch1", 0, 2));
    offer_fragments("ch1", 0, 2);
    const std::string torn = "/ch1/" + fragment("ch1", 0);
    server_.set(torn, "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nch", then::close);
    ASSERT_TRUE(run_until([this] { return mirror_->report.failures == 1; }));
    EXPECT_FALSE(has(fragment("ch1", 0)));
    server_.set(torn, "HTTP/1.1 200 OK\r\n\r\nch1", then::close);
    ASSERT_TRUE(run_until([this] { return mirror_->report.failures == 2; }));
    offer_fragments("ch1", 0, 1);
    ASSERT_TRUE(run_until([this] { return has(fragment("ch1", 1)); }));
    EXPECT_EQ(content(fragment("ch1", 0)), "ch10");
    EXPECT_EQ(told_, "");
}

TEST_F(SourceMirror, LeavesOutAFragmentThatTheServerDoesNotGive)
{
    struct refusal {
        const char* name;
        std::string answer;
        then what;
        const char* reason;
    };
    const refusal refusals[] = {
        {"error", "HTTP/1.1 500 Oh\r\nContent-Length: 3\r\n\r\noh\n", then::keep, "status 500"},
        {"redirect", "HTTP/1.1 302 Found\r\nLocation: /ch1/x\r\nContent-Length: 0\r\n\r\n",
         then::keep, "status 302"},
        {"too large", "HTTP/1.1 200 OK\r\nContent-Length: 100663297\r\n\r\n", then::flood,
         "more than 100663296 bytes"},
        {"slow", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nab", then::hang,
         "Timeout was reached"},
    };
    uint64_t number = 0;
    for (const refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        told_.clear();
        const std::string refused = fragment("ch1", number);
        offer("ch1.m3u8", list_of("ch1", number, number + 2));
        server_.set("/ch1/" + refused, r.answer, r.what);
        offer_fragments("ch1", number + 1, number + 2);
        ASSERT_TRUE(run_until([&] { return has(fragment("ch1", number + 1)); }));
        EXPECT_FALSE(has(refused));
        EXPECT_EQ(asked_for(refused), 3);
        EXPECT_TRUE(told_.starts_with(refused + ": " + r.reason)) << told_;
        EXPECT_TRUE(told_.ends_with("; it is left out\n")) << told_;
        number += 2;
    }
    EXPECT_EQ(asked_for("x"), 0);
}

TEST_F(SourceMirror, PassesOverAFragmentThatIsGone)
{
    offer("ch1.m3u8", list_of("ch1", 0, 2));
    offer_fragments("ch1", 1, 2);
    ASSERT_TRUE(run_until([this] { return has(fragment("ch1", 1)); }));
    EXPECT_EQ(asked_for(fragment("ch1", 0)), 1);
    EXPECT_EQ(told_, "");
}

TEST_F(SourceMirror, DoesNotAskForEveryNumberThatAListLeavesOut)
{
    constexpr uint64_t far = 1000000000;
    offer("ch1.m3u8", list_of("ch1", 0, 1) + list_of("ch1", far, far + 1));
    offer_fragments("ch1", 0, 1);
    offer_fragments("ch1", far, far + 1);
    ASSERT_TRUE(run_until([this] { return has(fragment("ch1", far)); }));
    EXPECT_EQ(asked_for(fragment("ch1", 1)), 1) << "it may only not be listed";
    EXPECT_EQ(asked_for(fragment("ch1", 2)), 0);
}

TEST_F(SourceMirror, EndsAPlaylistThatNeverEnds)
{
    server_.set("/ch1/ch1.m3u8",
                "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffff\r\n", then::flood);
    ASSERT_TRUE(run_until([this] { return mirror_->report.failures == 1; }));
    EXPECT_EQ(told_, "ch1.m3u8: more than 1048576 bytes\n");
    EXPECT_FALSE(mirror_->report.there);
}

TEST_F(SourceMirror, AsksAServerThatIsDownLessAndLessOften)
{
    server_.stop();
    run(6);
    EXPECT_EQ(rests_, (std::vector<int64_t>{250, 500, 1000, 2000, 4000, 4000}));
    EXPECT_EQ(told_, "ch1.m3u8: Couldn't connect to server\n");
    EXPECT_FALSE(mirror_->report.there);
    told_.clear();
    server_.start();
    offer("ch1.m3u8", list_of("ch1", 0, 1));
    offer_fragments("ch1", 0, 1);
    ASSERT_TRUE(run_until([this] { return has(fragment("ch1", 0)); }));
    EXPECT_EQ(told_, "it answers again\n");
    EXPECT_TRUE(mirror_->report.there);
}

TEST_F(SourceMirror, NeverLeavesTheDirectory)
{
    offer("ch1.m3u8", "#EXTM3U\n#EXT-X-MEDIA:TYPE=SUBTITLES,LANGUAGE=\"../x\",NAME=\"x\"\n"
                      "#EXT-X-MEDIA:TYPE=SUBTITLES,LANGUAGE=\"a?b\",NAME=\"y\"\n"
                      "#EXT-X-STREAM-INF:BANDWIDTH=1\nhttp://elsewhere/../lead.m3u8\n");
    offer("lead.m3u8", "#EXTM3U\n#EXTINF:1,\n%2E%2E%2Fup.00000000.ts\n#EXTINF:1,\n"
                       "../../etc/ch1.00000001.ts\n#EXTINF:1,\nhttp://10.0.0.1/ch1.00000002.ts\n");
    offer_fragments("ch1", 1, 3);
    ASSERT_TRUE(run_until([this] { return has(fragment("ch1", 2)); }));
    for (const std::string& path : server_.paths()) {
        EXPECT_TRUE(path.starts_with("/ch1/")) << path;
        EXPECT_EQ(path.find_first_of("/?", 5), std::string::npos) << path;
    }
    EXPECT_EQ(asked_for(fragment("ch1", 1) + ".a%3Fb.vtt"), 1);
    for (const auto& [path, bytes] : scratch_.files())
        EXPECT_TRUE(path.starts_with("spool/")) << path;
}

TEST_F(SourceMirror, BringsWhatBelongsToAFragmentBeforeIt)
{
    offer("ch1.m3u8", "#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,DEFAULT=YES,NAME=\"Main\"\n"
                      "#EXT-X-MEDIA:TYPE=AUDIO,DEFAULT=NO,NAME=\"SAP\"\n"
                      "#EXT-X-MEDIA:TYPE=SUBTITLES,LANGUAGE=\"eng\",NAME=\"English\"\n"
                      "#EXT-X-STREAM-INF:BANDWIDTH=1\nlead.m3u8\n");
    offer("lead.m3u8", list_of("x.v", 0, 1));
    offer_fragments("x.v", 0, 1);
    offer_fragments("x.a", 0, 1); // the secondary audio has none
    offer(fragment("x.v", 0) + ".eng.vtt", "WEBVTT\n");
    ASSERT_TRUE(run_until([this] { return has(fragment("x.v", 0)); }));
    EXPECT_TRUE(has(fragment("x.a", 0)));
    EXPECT_TRUE(has(fragment("x.v", 0) + ".eng.vtt"));
    EXPECT_EQ(asked_for(fragment("x.sap", 0)), 1);
    EXPECT_EQ(server_.paths().back(), "/ch1/" + fragment("x.v", 0));
}

TEST_F(SourceMirror, FetchesWhatIsLeftOfARunBeforeTheListOfTheNext)
{
    offer("ch1.m3u8", list_of("a", 0, 2));
    offer_fragments("a", 0, 4); // two more than are listed
    ASSERT_TRUE(run_until([this] { return has(fragment("a", 1)); }));
    offer("ch1.m3u8", list_of("b", 0, 2));
    offer_fragments("b", 0, 2);
    ASSERT_TRUE(run_until([this] { return has(fragment("a", 3)); }));
    EXPECT_EQ(content("ch1.m3u8"), list_of("a", 0, 2));
    EXPECT_FALSE(has(fragment("b", 0)));
    ASSERT_TRUE(run_until([this] { return has(fragment("b", 1)); }));
    EXPECT_EQ(content("ch1.m3u8"), list_of("b", 0, 2));
}

TEST_F(SourceMirror, FetchesNothingOfARunThatTakesNamesAgain)
{
    offer("ch1.m3u8", list_of("ch1", 0, 3));
    offer_fragments("ch1", 0, 9);
    ASSERT_TRUE(run_until([this] { return has(fragment("ch1", 2)); }));
    offer("ch1.m3u8", list_of("ch1", 0, 1));
    ASSERT_TRUE(run_until([this] { return content("ch1.m3u8") == list_of("ch1", 0, 1); }));
    offer("ch1.m3u8", list_of("ch1", 0, 6));
    run(6);
    EXPECT_FALSE(has(fragment("ch1", 3)));
    offer("ch1.m3u8", list_of("b", 0, 1));
    offer_fragments("b", 0, 1);
    EXPECT_TRUE(run_until([this] { return has(fragment("b", 0)); }));
}

TEST_F(SourceMirror, DoesNotTakeAnOlderAnswerForARunThatTakesNamesAgain)
{
    offer("ch1.m3u8", list_of("a", 0, 3));
    offer_fragments("a", 0, 4);
    ASSERT_TRUE(run_until([this] { return has(fragment("a", 2)); }));
    offer("ch1.m3u8", list_of("a", 0, 2));
    run(3);
    EXPECT_EQ(content("ch1.m3u8"), list_of("a", 0, 3));
    offer("ch1.m3u8", list_of("a", 0, 4));
    ASSERT_TRUE(run_until([this] { return has(fragment("a", 3)); }));

    offer("ch1.m3u8", list_of("b", 0, 1));
    offer_fragments("b", 0, 2);
    ASSERT_TRUE(run_until([this] { return has(fragment("b", 0)); }));
    offer("ch1.m3u8", list_of("a", 0, 4));
    run(3);
    EXPECT_EQ(content("ch1.m3u8"), list_of("b", 0, 1));
    offer("ch1.m3u8", list_of("b", 0, 2));
    ASSERT_TRUE(run_until([this] { return has(fragment("b", 1)); }));
    EXPECT_EQ(asked_for(fragment("a", 1)), 1);
}

TEST_F(SourceMirror, IsBackAtOnceWhereAnOlderAnswerStoodForLong)
{
    for (const char* base : {"a", "b"}) {
        offer("ch1.m3u8", list_of(base, 0, 2));
        offer_fragments(base, 0, 3);
        ASSERT_TRUE(run_until([&] { return has(fragment(base, 1)); }));
    }
    offer("ch1.m3u8", list_of("a", 0, 2));
    ASSERT_TRUE(run_until([this] { return content("ch1.m3u8") == list_of("a", 0, 2); }));
    offer("ch1.m3u8", list_of("b", 0, 3));
    run(3);
    EXPECT_EQ(content("ch1.m3u8"), list_of("b", 0, 3));
}

TEST_F(SourceMirror, TakesUpTheSpoolOfAnEarlierProcess)
{
    offer("ch1.m3u8", list_of("ch1", 0, 4));
    offer_fragments("ch1", 0, 4);
    ASSERT_TRUE(run_until([this] { return has(fragment("ch1", 3)); }));
    const source_position place{.base = "ch1", .number = 2, .last_listed = 3};
    write_file(spool() + "/.unfinished.x", {});
    begin(place);
    offer("ch1.m3u8", list_of("ch1", 1, 5));
    offer_fragments("ch1", 4, 5);
    ASSERT_TRUE(run_until([this] { return has(fragment("ch1", 4)); }));
    EXPECT_FALSE(has(fragment("ch1", 1)));
    EXPECT_FALSE(has(".unfinished.x"));
    EXPECT_EQ(content(fragment("ch1", 2)), "ch12");
    for (uint64_t n = 0; n < 5; n++)
        EXPECT_EQ(asked_for(fragment("ch1", n)), 1) << n;

    // Another boot, or another source.
    write_file(spool() + "/.source", bytes_of("http://another/\n"));
    begin(place);
    ASSERT_TRUE(run_until([this] { return has(fragment("ch1", 4)); }));
    EXPECT_EQ(asked_for(fragment("ch1", 2)), 2);
    EXPECT_EQ(asked_for(fragment("ch1", 1)), 1);
}

TEST_F(SourceMirror, RemovesWhatIsPublished)
{
    offer("ch1.m3u8", list_of("a", 0, 3));
    offer_fragments("a", 0, 3);
    ASSERT_TRUE(run_until([this] { return has(fragment("a", 2)); }));
    mirror_->remove_behind({.base = "a", .number = 2});
    EXPECT_FALSE(has(fragment("a", 0)));
    EXPECT_TRUE(has(fragment("a", 1))) << "it is read again when a later process begins";
    offer("ch1.m3u8", list_of("b", 0, 1));
    offer_fragments("b", 0, 1);
    ASSERT_TRUE(run_until([this] { return has(fragment("b", 0)); }));
    mirror_->remove_behind({.base = "b", .number = 0});
    EXPECT_FALSE(has(fragment("a", 2)));
    EXPECT_TRUE(has(fragment("b", 0)));
}

TEST_F(SourceMirror, BoundsTheSpool)
{
    const uint64_t count = 205;
    offer("ch1.m3u8", list_of("ch1", 0, count));
    offer_fragments("ch1", 0, count);
    ASSERT_TRUE(run_until([&] { return has(fragment("ch1", count - 1)); }));
    EXPECT_FALSE(has(fragment("ch1", 4)));
    EXPECT_TRUE(has(fragment("ch1", 5)));
}

TEST_F(SourceMirror, GoesOnWhenTheSpoolWasRemoved)
{
    offer("ch1.m3u8", list_of("ch1", 0, 1));
    offer_fragments("ch1", 0, 2);
    ASSERT_TRUE(run_until([this] { return has(fragment("ch1", 0)); }));
    std::filesystem::remove_all(spool());
    offer("ch1.m3u8", list_of("ch1", 0, 2));
    ASSERT_TRUE(run_until([this] { return has(fragment("ch1", 1)); }));
    EXPECT_TRUE(has("ch1.m3u8"));
    EXPECT_EQ(asked_for(fragment("ch1", 0)), 1);
}

TEST_F(SourceMirror, TellsThatTheSpoolCannotBeWritten)
{
    write_file(scratch_.path() / "spool", {});
    offer("ch1.m3u8", list_of("ch1", 0, 1));
    offer_fragments("ch1", 0, 1);
    run(3);
    EXPECT_EQ(told_, "the spool: " + spool() + ": Not a directory\n");
    std::filesystem::remove(spool());
    EXPECT_TRUE(run_until([this] { return has(fragment("ch1", 0)); }));
}

TEST(SourceUrl, IsThatOfADirectory)
{
    struct url_case {
        const char* url;
        bool good;
    };
    const url_case cases[] = {
        {"https://b.example/hls/ch1", true},
        {"http://[::1]:8080/", true},
        {"http://10.1.2.3", true},
        {"http://", false},
        {"https://b.example:port/", false},
        {"https://me:secret@b.example/ch1", false},
        {"https://b.example/ch1?token=1", false},
        {"https://b.example/ch1#1", false},
        {"https://b.example/a b", false},
    };
    for (const url_case& c : cases) {
        std::string error;
        EXPECT_TRUE(is_url(c.url)) << c.url;
        EXPECT_EQ(is_directory_url(c.url, error), c.good) << c.url << ": " << error;
        EXPECT_EQ(error.empty(), c.good) << c.url;
    }
    EXPECT_FALSE(is_url("/run/vorn-hls/https://x"));
}

// What the local-play jobs read from units' pages and the R2600 web API, the
// texts they send, and the rules of the action.
#include <gtest/gtest.h>

#include <sstream>

#include "web/html_entities.hpp"
#include "web/localplay_action.hpp"
#include "web/localplay_page.hpp"
#include "web/localplay_scales.hpp"
#include "web/r2600_limits.hpp"
#include "web/r2600_commands.hpp"
#include "web/r2600_status.hpp"

namespace velmora {
namespace {

using Values = std::vector<std::string>;

// A count of zero or less gives an empty string.
std::string repeated(const std::string& text, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += text;
  return out;
}

// An entry needs title, data-width, data-height, data-filename and value in this order, in double
// quotes and with white space between them. A quoted text runs as far as its line allows: in
// value="v">x<span class="c"> the last quote is the one after c, so the value is v">x<span
// class="c. For the same reason, several elements on one line give only the last one's value.
TEST(LocalPlayPage, EntryScan) {
  const std::string one = R"(<option title="a" data-width="1280" data-height="720" data-filename="f1" value="v1">)";
  struct Case {
    const char* what;
    std::string page;
    // The expected values stand in page order, repeats included; an empty list means that nothing
    // on the page counts as an entry.
    Values values;
  } cases[] = {
      {"one per line", one + "A</option>\n" + one + "\n", {"v1", "v1"}},
      {"several on a line: only the last",
       R"(<option title="a" data-width="1" data-height="2" data-filename="f1" value="first">A</option>)"
       R"(<option title="b" data-width="3" data-height="4" data-filename="f2" value="second">B</option>)",
       {"second"}},
      {"the value runs to the last quote of its line",
       R"(<option title="a" data-width="1" data-height="2" data-filename="f" value="v">x<span class="c">)",
       {"v\">x<span class=\"c"}},
      {"attributes on separate lines",
       "<option\n  title=\"a\"\n  data-width=\"1\"\n\tdata-height=\"2\"\r\n data-filename=\"f\"\n value=\"LP_x.png_1280x720.raw.jpg\">\n",
       {"LP_x.png_1280x720.raw.jpg"}},
      {"value on the next line ends there",
       "<option title=\"a\" data-width=\"1\" data-height=\"2\" data-filename=\"f\"\nvalue=\"v2\">\" \"\n",
       {"v2\">\" "}},
      {"attributes out of order", R"(<option data-width="1" title="a" data-height="2" data-filename="f" value="v">)", {}},
      {"single quotes", R"(<option title='a' data-width='1' data-height='2' data-filename='f' value='v'>)", {}},
      // title's value runs on over the attribute: its quotes are on the line
      {"another attribute between", R"(<option title="a" id="x" data-width="1" data-height="2" data-filename="f" value="v">)", {"v"}},
      {"no blank between", R"(<option title="a"data-width="1" data-height="2" data-filename="f" value="v">)", {}},
      {"an attribute before title", R"(<option id="o" title="a" data-width="1" data-height="2" data-filename="f" value="v">)", {}},
      {"no option", R"(<div title="a" data-width="1" data-height="2" data-filename="f" value="v">)", {}},
      {"a broken element, then a good one", "<option title=\"a\">\n" + one, {"v1"}},
      // A unit's page is outside input: a line built to multiply the ways to
      // split it must still be read in one pass, not hang the worker.
      {"many attributes, no value",
       "<option title=\"" + repeated("a\" data-width=\"1\" data-height=\"2\" data-filename=\"f\" title=\"", 400), {}},
  };
  // Whole lists are compared, so a missing, extra or reordered entry fails the row.
  for (const auto& c : cases) EXPECT_EQ(scan_localplay_entries(c.page), c.values) << c.what;
}

// Pages built against the scan: each is read in one pass to the entries the
// rule gives (a quadratic scan would take minutes on the first).
TEST(LocalPlayPage, HostilePages) {
  // The leading blank matters: without white space after the title's closing quote the element
  // would not count as an entry at all.
  const std::string tail = R"( data-width="1" data-height="2" data-filename="f" value="v">)";
  struct Case {
    const char* what;
    std::string page;
    Values values;
  } cases[] = {
      {"1 MB line of openings with no end", "<option title=\"" + repeated(" data-width=\"", 80000), {}},
      {"1 MB line of option starts", repeated("<option title=\"a\"", 60000), {}},
      {"20,000 elements on one line: the last", repeated("<option title=\"a\"" + tail, 20000), {"v"}},
      {"100,000 line breaks between attributes", "<option" + std::string(100000, '\n') + "title=\"a\"" + tail, {"v"}},
      {"CRLF lines", "<option title=\"a\"\r\n data-width=\"1\"\r\n data-height=\"2\" data-filename=\"f\"\r\n"
                     " value=\"LP_x.png_1280x720.raw.jpg\">\r\n", {"LP_x.png_1280x720.raw.jpg"}},
      {"references kept as written",
       R"(<option title="a&amp;b" data-width="1" data-height="2" data-filename="f" value="a&amp;b&#39;.jpg">)",
       {"a&amp;b&#39;.jpg"}},
  };
  // Nothing here measures time. A scan that goes back over the text for every opening shows up as
  // a test that runs on and on, not as a failed expectation; the first row alone is 80,000
  // openings of 13 characters on one line.
  for (const auto& c : cases) EXPECT_EQ(scan_localplay_entries(c.page), c.values) << c.what;
}

// Units send names back escaped; the jobs compare what the references name.
TEST(LocalPlayPage, CharacterReferences) {
  // Fifty thousand nines fit no integer type, so the decoder must notice that the number is out of
  // range while reading it, and leave the text as it stands. The number of digits is not what
  // rules it out: the row with many leading zeros before 65 still decodes to A.
  const std::string long_number = "&#" + std::string(50000, '9') + ";";
  // The numeric rows sit on the edges of Unicode: 1114111 (0x10FFFF) is the last code point, so
  // 1114112 is the first to be refused, and 0xD800 is a surrogate, which is no character. Decoded
  // characters come out as UTF-8, so 233 becomes the two bytes C3 A9. A named reference the
  // decoder does not take, such as &nbsp;, stays as written.
  struct Case {
    std::string text, decoded;
  } cases[] = {
      {"LP_a&amp;b &quot;c&quot; &#39;d&#x27; &lt;e&gt;.png", "LP_a&b \"c\" 'd' <e>.png"},
      {"&apos;&#65;&#X42;&#x63;&#233;&#x1F600;", "'ABc\xC3\xA9\xF0\x9F\x98\x80"},
      {"&amp;lt; &&amp;", "&lt; &&"},  // one pass only
      // not references: stay as written
      {"&amp &#; &#x; &#0; &#xD800; &#1114112; &nbsp; &#12a; a & b &", "&amp &#; &#x; &#0; &#xD800; &#1114112; &nbsp; &#12a; a & b &"},
      {long_number, long_number},
      {"&#00000000000065;", "A"},
  };
  // The message is cut to 80 characters because one row is over 50,000 long.
  for (const auto& c : cases) EXPECT_EQ(decode_html_entities(c.text), c.decoded) << c.text.substr(0, 80);
}

// The second argument is the kind held so far, returned unchanged when no test matches. Where a
// match is expected, the row passes in a different kind, so a function that merely returned its
// argument would fail.
TEST(LocalPlayPage, FileKindAndNames) {
  struct Case {
    const char* value;
    const char* current;
    const char* kind;
  } cases[] = {
      {"LP_a.png_1280x720.bin.jpg", "raw", "bin"},
      {"LP_a.png_1280x720.h264.jpg", "raw", "h264"},
      {"LP_a.png_1280x720.raw.jpg", "bin", "raw"},
      {"LP_a.png_1280x720.bin", "h264", "h264"},   // not listed with ".jpg": unchanged
      {"bin.jpg raw.jpg", "h264", "raw"},          // the last test that matches wins
  };
  for (const auto& c : cases) EXPECT_EQ(localplay_file_kind(c.value, c.current), c.kind) << c.value;
  // The two names differ only by the ".jpg" at the end of the listed one. localplay_file_kind
  // needs that ending: it finds a kind in "….bin.jpg" but not in "….bin".
  EXPECT_EQ(localplay_stored_name("logo.png", "1280x720", "raw"), "LP_logo.png_1280x720.raw");
  EXPECT_EQ(localplay_listed_name("logo.png", "1280x720", "raw"), "LP_logo.png_1280x720.raw.jpg");
}

// Ties each scale to its mode string: the fifth number must be the width and the eighth the
// height, so a mode string paired with the wrong scale is caught.
TEST(LocalPlayScales, OrderAndModesFitTheirScale) {
  Values order;
  for (const auto& s : localplay_scales()) {
    order.emplace_back(s.scale);
    std::vector<std::string> numbers;
    std::stringstream in{std::string(s.playlist_mode)};
    // getline yields no field after a final comma, so a trailing comma would not change the count
    // below.
    for (std::string n; std::getline(in, n, ',');) numbers.push_back(n);
    // This has to be an ASSERT: the lines below index up to 7 and would read past the end of a
    // shorter list.
    ASSERT_EQ(numbers.size(), 20u) << s.scale;
    EXPECT_EQ(numbers[4], scale_width(s.scale)) << s.scale;
    EXPECT_EQ(numbers[7], scale_height(s.scale)) << s.scale;
  }
  // The sequence is checked as well as the set, so sorting or regrouping the table breaks this.
  EXPECT_EQ(order, (Values{"720x480", "1024x768", "1280x720", "1280x800", "1400x1050", "1920x1080", "1920x1200"}));
  // A scale must match exactly: one pixel off, a capital X or a blank at either end is enough to
  // refuse it. Both functions have to agree, the lookup by finding no mode and the check by giving
  // an error text.
  for (const char* bad : {"1280x721", "", " 1280x720", "1280X720", "1280x720 "}) {
    EXPECT_FALSE(playlist_mode(bad)) << bad;
    ASSERT_TRUE(localplay_scale_error(bad)) << bad;
  }
  EXPECT_FALSE(localplay_scale_error("1920x1200"));
}

// The image table is JSON text inside a JSON string, so it is parsed in a second step with rules
// of its own. A table text that is not valid JSON gives no images and no error, while a table of
// the wrong type, or an element that is not an object, fails the whole reply. The wrapper is
// optional, but once begun it must end with ");".
TEST(R2600Status, Parse) {
  struct Case {
    const char* what;
    std::string text;
    const char* error;  // the message's start, nullptr: parses
    Values images;
  } cases[] = {
      {"wrapped", "? ({\"IS_HOST\":\"y\"});\n", nullptr, {}},
      {"bare", "{\"IS_HOST\":\"y\",\"PLAYLIST_IMG_INFO_TABLE\":\"[{\\\"NAME\\\":\\\"logo.png\\\"},{}]\"}", nullptr,
       {"logo.png", ""}},
      {"table not JSON", "{\"IS_HOST\":\"y\",\"PLAYLIST_IMG_INFO_TABLE\":\"[{\\\"NAME\\\":\\\"a\\\"},\"}", nullptr, {}},
      {"not JSON", "<html>denied</html>", "Invalid JSON response: ", {}},
      {"wrapper without its end", "? ({\"IS_HOST\":\"y\"})", "Invalid JSON response: ", {}},
      {"table not a text", "{\"PLAYLIST_IMG_INFO_TABLE\":[]}", "Error parsing status: ", {}},
      {"element not an object", "{\"PLAYLIST_IMG_INFO_TABLE\":\"[1]\"}", "Error parsing status: ", {}},
      {"not an object", "[1,2]", "Error parsing status: ", {}},
  };
  for (const auto& c : cases) {
    if (c.error) {
      try {
        parse_r2600_status(c.text);
        ADD_FAILURE() << c.what << ": parsed";
      } catch (const std::invalid_argument& e) {
        // rfind with position 0 finds the text only at the very start, so this is a prefix test.
        // What follows the prefix is the parser's own detail and is left open.
        EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << c.what << ": " << e.what();
      }
      continue;
    }
    R2600Status s = parse_r2600_status(c.text);
    // Each row that parses has IS_HOST set to "y" and none of the members checked on the next two
    // lines, so those show the defaults: false for flags and empty for texts.
    EXPECT_TRUE(s.is_host) << c.what;
    EXPECT_FALSE(s.access_on || s.dante_enabled) << c.what;
    EXPECT_EQ(s.model + s.ip_address + s.state + s.dante_mode, "") << c.what;
    Values names;
    for (const auto& image : s.playlist_img_info) {
      // An image has its four keys even when the reply gave "{}", with empty text for what was
      // absent. That is why at("name") below does not throw on the second image of the "bare" row.
      EXPECT_EQ(image.size(), 4u);
      names.push_back(image.at("name"));
    }
    EXPECT_EQ(names, c.images) << c.what;
  }
  // Only the exact text "y" sets a flag; a capital or a longer word reads as false.
  for (const char* flag : {"Y", "yes", "true"})
    EXPECT_FALSE(parse_r2600_status(std::string("{\"IS_HOST\":\"") + flag + "\"}").is_host) << flag;
  R2600Status full = parse_r2600_status(
      R"({"MY_IP":"10.0.0.5","PRODUCT_NAME":"R2600","ENABLE_DANTE_AUDIO":"y","ACCESS_ON":"y","SN":"N2612",)"
      R"("PLAYLIST_IMG_INFO_TABLE":"[{\"NAME\":\"logo.PNG\",\"SCALE\":\"1920x1080\"}]"})");
  EXPECT_EQ(full.ip_address, "10.0.0.5");
  EXPECT_EQ(full.model, "R2600");
  EXPECT_EQ(full.serial_number, "N2612");
  EXPECT_TRUE(full.dante_enabled && full.access_on);
  EXPECT_EQ(full.playlist_img_info.at(0).at("scale"), "1920x1080");
  EXPECT_TRUE(full.has_image("logo.PNG"));
  EXPECT_FALSE(full.has_image("logo.png"));  // case counts
}

// Replies built to exhaust the parse: each gives its failure text, or the
// record, without deep recursion or a table of millions.
TEST(R2600Status, HostileReplies) {
  // nested(3) is "[[[]]]": depth 3 in 6 characters.
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // Escapes double quotes and nothing else, so a table passed in must hold no backslashes or
  // control characters; otherwise the reply itself would be broken JSON.
  auto escaped_table = [](const std::string& table) {
    std::string out;
    for (char c : table) out += c == '"' ? std::string("\\\"") : std::string(1, c);
    return "{\"PLAYLIST_IMG_INFO_TABLE\":\"" + out + "\"}";
  };
  // Puts a comma before every element but the first: table_of(2) is [{"NAME":"i"},{"NAME":"i"}],
  // and table_of(0) is an empty list.
  auto table_of = [](std::size_t n) {
    std::string t = "[";
    for (std::size_t i = 0; i < n; ++i) t += i ? ",{\"NAME\":\"i\"}" : "{\"NAME\":\"i\"}";
    return t + "]";
  };
  const std::string deep = "nested deeper than 64 levels";
  // The rows sit close to each limit. The object around a member counts as one level, so 63 lists
  // inside it make 64 and pass, while 64 make 65 and fail. The million empty images take about 3
  // MB, below the 4 MiB cap, so it is the entry count that refuses them. The oversized reply
  // passes max_r2600_reply by just the nine characters around its value.
  struct Case {
    const char* what;
    std::string text;
    std::string error;  // empty: parses
  } cases[] = {
      {"100,000 nested lists", nested(100000), "Invalid JSON response: " + deep},
      {"100,000 nested lists in a member", "{\"STATE\":" + nested(100000) + "}", "Invalid JSON response: " + deep},
      {"... in a member the record skips", "{\"OTHER\":" + nested(100000) + "}", "Invalid JSON response: " + deep},
      {"... in the image table", escaped_table(nested(100000)),
       "Error parsing status: PLAYLIST_IMG_INFO_TABLE: " + deep},
      {"64 levels in all", "{\"STATE\":" + nested(63) + "}", ""},
      {"65 levels in all", "{\"STATE\":" + nested(64) + "}", "Invalid JSON response: " + deep},
      {"10,001 images", escaped_table(table_of(10001)),
       "Error parsing status: PLAYLIST_IMG_INFO_TABLE: more than 10000 entries"},
      {"10,000 images", escaped_table(table_of(10000)), ""},
      {"1,000,000 empty images", escaped_table("[" + repeated("{},", 1000000) + "{}]"),
       "Error parsing status: PLAYLIST_IMG_INFO_TABLE: more than 10000 entries"},
      {"a reply past 4 MiB", "{\"SN\":\"" + std::string(max_r2600_reply, 'x') + "\"}",
       "Invalid JSON response: longer than 4 MiB"},
      {"CRLF", "{\r\n\"IS_HOST\":\"y\",\r\n\"SN\":\"N1\"\r\n}\r\n", ""},
  };
  for (const auto& c : cases) {
    try {
      parse_r2600_status(c.text);
      // Reached only when the parse succeeds, so a row that should have been refused fails here
      // with the error it was meant to give.
      EXPECT_EQ(c.error, "") << c.what;
    } catch (const std::invalid_argument& e) {
      // Here the whole message is compared, not just its start, so rewording a limit's text means
      // changing the rows too.
      EXPECT_EQ(e.what(), c.error) << c.what;
    }
  }
  // A table exactly at the cap is kept in full, not cut short.
  EXPECT_EQ(parse_r2600_status(escaped_table(table_of(10000))).playlist_img_info.size(), 10000u);
  // Values that are no text are shown as JSON writes them, to full depth.
  R2600Status s = parse_r2600_status("{\"STATE\":{\"b\":[1,\"x\\u00e9\",null,true,-0.5],\"a\":{}},\"SN\":12,"
                                     "\"FW_VER\":" + nested(63) + "}");
  EXPECT_EQ(s.state, "{\"a\":{},\"b\":[1,\"x\xC3\xA9\",null,true,-0.5]}");
  EXPECT_EQ(s.serial_number, "12");
  EXPECT_EQ(s.firmware_version, nested(63));
}

// The query as a unit's server decodes it.
std::string decoded(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The bound lets an escape at the very end decode: in "%26", i is 0 and 0 + 2 < 3 holds. A
    // percent sign with fewer than two characters after it is copied as it is. A plus sign is not
    // turned into a blank, so a query that wrote blanks as "+" would fail the comparison.
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

TEST(R2600Commands, ValuesArriveUnchanged) {
  // Mixes characters that have a meaning of their own in a query with a blank and a letter that is
  // two bytes in UTF-8.
  const std::string name = "a&b#c+d%e f=ä.png";
  std::string query = r2600_command_query(r2600_playlist_command(name));
  ASSERT_EQ(query.rfind("callback=%3F&cmd=", 0), 0u);
  // 17 is the length of "callback=%3F&cmd=", checked just above; what remains is the encoded
  // command alone.
  std::string cmd = query.substr(17);
  // None of these may appear raw: an "&" would start another parameter and a "#" would end the
  // query early. The percent sign is not in the list, since the encoding itself uses it.
  EXPECT_EQ(cmd.find_first_of("&#+ \"{}\\<>="), std::string::npos) << cmd;
  // Decoding must give back the whole command, with the name untouched between the braces of
  // IMG_CONTENT. The JSON keeps its backslashes here, because it travels inside a double-quoted
  // argument.
  EXPECT_EQ(decoded(cmd),
            R"(WEBProc_SetupPlaylist "{\"INDEX\":\"0\",\"NAME\":\"Default Playlist 1\",\"OUTPUT_RES\":\"1080p60\",)"
            R"(\"IMG_CONTENT\":\"{)" + name + R"(}\",\"IMG_DELAY\":\"{1}\"}")");
  EXPECT_EQ(decoded(r2600_command_query(r2600_status_command).substr(17)), r2600_status_command);
  std::string upload = r2600_upload_query(name);
  // The first "&aspect" is the real parameter, because an "&" within the name has been encoded.
  EXPECT_EQ(upload.substr(upload.find("&aspect")), "&aspect=y&fill=65565&scale=1920x1080");
  // The value starts after nine characters, so its length is the position of "&aspect" less 9.
  EXPECT_EQ(decoded(upload.substr(9, upload.find("&aspect") - 9)), name);
  // The ending counts with its dot and its case: "logo.PNG" and a bare "png" both get image/jpeg,
  // the type for whatever does not end in ".png".
  struct Type {
    const char* path;
    const char* type;
  } types[] = {{"/x/logo.png", "image/png"}, {"logo.PNG", "image/jpeg"}, {"a.jpg", "image/jpeg"}, {"png", "image/jpeg"}};
  for (const auto& t : types) EXPECT_EQ(r2600_image_content_type(t.path), t.type) << t.path;
}

TEST(LocalPlayAction, Rules) {
  // Sets nothing but the model, the field on which these rules turn.
  auto unit = [](const char* model) {
    RUZEUnitData d;
    d.model = model;
    return make_unit(d);
  };
  std::vector<UnitPtr> mixed = {unit("V2400 Idaziva"), unit("R2400 Ezodizi")};
  auto notice = localplay_model_check(mixed);
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->message, "All units selected must be of the same model.");
  EXPECT_EQ(notice->caption, "Multiple Models Selected");
  // The plan does not refuse a mixed selection by itself. Only localplay_model_check reports it,
  // so a caller that must stop on mixed models has to ask that function as well.
  EXPECT_TRUE(localplay_plan(mixed, {"/i/logo.png", "1280x720", true}).refusal.empty());

  std::vector<UnitPtr> r2600 = {unit("R2600 Decoder"), unit("R2600 Decoder")};
  EXPECT_FALSE(localplay_model_check(r2600));
  EXPECT_TRUE(is_r2600_selection(r2600));
  // "bogus" and true are passed on purpose: for these units the plan ignores both the chosen scale
  // and the aspect flag, and the jobs carry 1920x1080 and false whatever was asked.
  LocalPlayPlan plan = localplay_plan(r2600, {"/i/logo.png", "bogus", true});
  ASSERT_TRUE(plan.refusal.empty());
  ASSERT_EQ(plan.jobs.size(), 2u);
  EXPECT_EQ(std::string(plan.jobs[1].name()), "update_r2600_localplay_image");
  // Jobs follow the order of the selection, one for each unit, and refer to the very unit that was
  // selected.
  EXPECT_EQ(plan.jobs[1].unit, r2600[1]);
  EXPECT_EQ(std::get<UpdateR2600LocalplayImage>(plan.jobs[1].payload).image.scale, "1920x1080");
  EXPECT_FALSE(std::get<UpdateR2600LocalplayImage>(plan.jobs[1].payload).image.keep_aspect);
  EXPECT_EQ(std::string(localplay_file_filter(true)), "Custom Files (*.png;*.jpg;)|*.png;*jpg;");

  std::vector<UnitPtr> pages = {unit("N2400 Decoder")};
  // For a unit driven through its pages the scale and the aspect flag are the user's own, and both
  // must reach the job unchanged.
  plan = localplay_plan(pages, {"/i/logo.png", "1400x1050", true});
  ASSERT_EQ(plan.jobs.size(), 1u);
  EXPECT_EQ(std::string(plan.jobs[0].name()), "update_localplay_image");
  EXPECT_EQ(std::get<UpdateLocalplayImage>(plan.jobs[0].payload).image.scale, "1400x1050");
  EXPECT_TRUE(std::get<UpdateLocalplayImage>(plan.jobs[0].payload).image.keep_aspect);
  // A scale that is not in the table stops the whole plan: there are no jobs, and the refusal
  // quotes the scale.
  plan = localplay_plan(pages, {"/i/logo.png", "1280x721", false});
  EXPECT_TRUE(plan.jobs.empty());
  EXPECT_NE(plan.refusal.find("1280x721"), std::string::npos);

  // A double quote, backslash, dollar sign or backtick keeps a special meaning inside a shell's
  // double quotes, and the playlist command puts the name within a double-quoted argument. Such
  // names, and those with a line break, are refused instead of being escaped.
  for (const char* bad : {"a\"b.png", "a\\b.png", "$HOME.png", "a`id`.png", "a\nb.png"})
    EXPECT_TRUE(r2600_file_name_refusal(bad)) << bad;
  // Characters that matter only to a query are allowed, since percent-encoding carries them, and
  // so are blanks, parentheses, an apostrophe and letters beyond ASCII.
  for (const char* good : {"a&b#c+d%e.png", "logo (1).jpg", "ä'x.png"}) EXPECT_FALSE(r2600_file_name_refusal(good)) << good;
}

}  // namespace
}  // namespace velmora

// Plain text from HTML: tags and hidden elements dropped, blocks as line breaks, references
// decoded, blank space folded.
#include "mime/html_text.h"

#include <gtest/gtest.h>

namespace qv::qvstore::import {
namespace {

TEST(HtmlTextTest, Cases) {
  struct Case {
    const char* html;
    const char* text;
  };
  const Case cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"<b>bold</b>  and\n\n<i>more</i>", "bold and more"},
      {"<p>one</p><p>two</p>", "one\ntwo"},
      {"a<br>b<BR/>c", "a\nb\nc"},
      {"<div>x</div>\n<div>y</div>", "x\ny"},
      {"<script>var a = '<p>';</script>seen<style>p{}</style>", "seen"},
      {"&lt;tag&gt; &amp; &quot;q&quot; &#65;&#x42; &euro;", "<tag> & \"q\" AB \u20ac"},
      {"&unknown; & alone", "&unknown; & alone"},
      {"&#0; &#xD800;", "\ufffd \ufffd"},
      {"<ul><li>a</li><li>b</li></ul>", "a\nb"},
      {"unclosed <b", "unclosed"},
  };
  for (const Case& c : cases) EXPECT_EQ(HtmlToText(c.html), c.text) << c.html;
}

}  // namespace
}  // namespace qv::qvstore::import

// What the activity log says a job sent: command texts as they go on the
// wire, web forms and password changes without any password.
#include <gtest/gtest.h>

#include "app/activity_texts.hpp"

namespace velmora {
namespace {

TEST(ActivityTexts, CommandsAsTextFormsWithoutSecrets) {
  UnitPtr unit = make_unit();
  struct Case {
    std::string got, expected;
  };
  const Case cases[] = {
      {sent_text(SendCommand{"getStatus", nullptr}), "getStatus"},
      {sent_text(RxHdcp{HdcpMode::automatic}), "rxforcecp:0"},
      {sent_text(TxHdcp{HdcpMode::off}), "setSettings:contentProtection:off"},
      {sent_text(TxControl{true}), "txenable"},
      {sent_text(Aes67Control{{true, "239.1.2.3", "5004", "2"}}), "aes67 on, address 239.1.2.3, port 5004, channels 2"},
      {sent_text(WebJob{unit, SetNetlinx{{{"ipaddr", "10.0.0.5"}, {"username", "tech"}, {"Password", "s3cret"}}}}),
       "ipaddr=10.0.0.5, username=tech, Password=(not shown)"},
      {sent_text(WebJob{unit, SetPassword{"old-secret", "new-secret"}}), "a new web password (not shown)"},
      {sent_text(WebJob{unit, UpdateLocalplayImage{{"/img/logo.png", "1280x720", true}}}),
       "image /img/logo.png, scale 1280x720, Keep Aspect"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

}  // namespace
}  // namespace velmora

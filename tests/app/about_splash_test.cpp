// The About dialog and the splash window.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "app/about_dialog.h"
#include "app/splash_screen.h"
#include "tests/app/frame_fixture.h"

namespace korvel::testing {
namespace {

// A fresh platform and dialog for each test. The dialog is opened, activated and the event queue
// drained, so that key and mouse events sent afterwards reach a shown, active window.
struct AboutFixture {
  app::ScriptedPlatform platform;
  // Declared after platform, so it is built from the platform's services and destroyed before
  // them.
  app::CDravintAboutDlg dialog{platform.Services()};
  AboutFixture() {
    dialog.open();
    dialog.activateWindow();
    QApplication::processEvents();
  }
};

TEST(AboutDialog, ShowsTheTitleLinksNoticeAndSeparator) {
  AboutFixture f;
  app::CDravintAboutDlg& d = f.dialog;
  EXPECT_EQ(d.windowTitle(), QStringLiteral("Korvel Lumquist v22.0"));
  EXPECT_EQ(d.TitleLabel()->text(), QStringLiteral("Korvel Lumquist v22.0"));
  EXPECT_EQ(d.TitleLabel()->font().pixelSize(), 15);
  EXPECT_EQ(d.TitleLabel()->font().weight(), QFont::DemiBold);
  // The desktop's font family, not one the program names.
  EXPECT_EQ(d.TitleLabel()->font().family(), QApplication::font().family());
  // The separator must be exactly 76 underscores, compared character for character.
  EXPECT_EQ(d.Separator()->text(), QString(76, QLatin1Char('_')));
  EXPECT_FALSE(d.NoticeLabel()->text().isEmpty());
  EXPECT_EQ(d.OkButton()->text(), QStringLiteral("OK"));
  EXPECT_EQ(d.WebLink()->toolTip(), QStringLiteral("Company website"));
  EXPECT_EQ(d.SupportLink()->toolTip(), QStringLiteral("Support email address"));
  EXPECT_EQ(d.SalesLink()->toolTip(), QStringLiteral("Sales email address"));
}

TEST(AboutDialog, LinksOpenThroughThePlatform) {
  struct Case {
    // A pointer to the const accessor that returns the link's label, so one loop body checks all
    // three links.
    QLabel* (app::CDravintAboutDlg::*link)() const;
    const char* url;
  };
  const Case cases[] = {
      {&app::CDravintAboutDlg::WebLink, "https://korvel-lumquist.example/"},
      {&app::CDravintAboutDlg::SupportLink, "mailto:support@korvel-lumquist.example"},
      {&app::CDravintAboutDlg::SalesLink, "mailto:sales@korvel-lumquist.example"}};
  for (const Case& c : cases) {
    // A new fixture per case means the opened list holds only this case's click, which the size
    // check of 1 relies on.
    AboutFixture f;
    QLabel* link = (f.dialog.*c.link)();
    QTest::mouseClick(link, Qt::LeftButton, {}, link->rect().center());
    ASSERT_EQ(f.platform.urls.opened.size(), 1u) << c.url;
    EXPECT_EQ(f.platform.urls.opened[0], QUrl(QString::fromLatin1(c.url)));
    // Opening a link goes through the platform and leaves the dialog shown.
    EXPECT_TRUE(f.dialog.isVisible());
  }
}

TEST(AboutDialog, EnterAndEscapeDoNothingOkAndCloseClose) {
  AboutFixture f;
  app::CDravintAboutDlg& d = f.dialog;
  // Return, Enter and Escape go to both the dialog and its OK button. After each of these six key
  // clicks the dialog must still be shown with result 0, that is, neither accepted nor rejected.
  for (QWidget* target : {static_cast<QWidget*>(&d), static_cast<QWidget*>(d.OkButton())}) {
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
      QTest::keyClick(target, key);
      EXPECT_TRUE(d.isVisible()) << key;
      EXPECT_EQ(d.result(), 0) << key;
    }
  }
  // Only a mouse click on OK hides the dialog and accepts it.
  QTest::mouseClick(d.OkButton(), Qt::LeftButton);
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(d.result(), QDialog::Accepted);

  // Reopened so that closing it can be checked to reject it.
  d.open();
  EXPECT_TRUE(d.isVisible());
  d.close();  // the caption's close button
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(d.result(), QDialog::Rejected);
}

TEST(AboutDialog, DragsByItsBody) {
  AboutFixture f;
  app::CDravintAboutDlg& d = f.dialog;
  d.move(100, 100);
  const QPoint start = d.pos();
  const QPoint local(10, 10);  // on the banner
  const QPoint global = d.mapToGlobal(local);
  // Press, move and release are sent directly, so their global positions are explicit. The move
  // has NoButton as its button but Left among the held buttons, as in a real drag. From (100,100),
  // moving by (40,25) must end at (140,125).
  QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, {});
  QApplication::sendEvent(&d, &press);
  QMouseEvent move(QEvent::MouseMove, local + QPoint(40, 25), global + QPoint(40, 25), Qt::NoButton,
                   Qt::LeftButton, {});
  QApplication::sendEvent(&d, &move);
  QMouseEvent release(QEvent::MouseButtonRelease, local + QPoint(40, 25), global + QPoint(40, 25),
                      Qt::LeftButton, Qt::NoButton, {});
  QApplication::sendEvent(&d, &release);
  EXPECT_EQ(d.pos(), start + QPoint(40, 25));
  EXPECT_TRUE(d.isVisible());
}

TEST(AboutDialog, TheWindowKeepsOneInstanceForEveryAbout) {
  FrameFixture f(nullptr);
  std::vector<QDialog*> shown;
  // The scripted modal hook records each About dialog it is given; the two OnAbout calls must pass
  // the same object.
  f.platform.modals.script = [&](QDialog& dialog) {
    if (dynamic_cast<app::CDravintAboutDlg*>(&dialog)) shown.push_back(&dialog);
  };
  f.frame->OnAbout();
  f.frame->OnAbout();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0], shown[1]);
}

TEST(SplashScreen, PictureShapesTheWindow) {
  const QImage picture = app::CSplashScreenEx::Picture();
  ASSERT_EQ(picture.size(), QSize(500, 281));
  QWidget owner;
  auto* splash = new app::CSplashScreenEx(&owner);
  EXPECT_EQ(splash->size(), QSize(500, 281));
  const QRegion shape = splash->mask();
  int holes = 0;
  int solid = 0;
  // Samples every 7th pixel in both directions: 72 columns by 41 rows of the 500 by 281 picture,
  // 2952 points. A pixel whose RGB is magenta, whatever its alpha, must be outside the mask; any
  // other pixel must be inside it.
  for (int y = 0; y < picture.height(); y += 7) {
    for (int x = 0; x < picture.width(); x += 7) {
      const bool magenta = (picture.pixel(x, y) & 0xFFFFFF) == 0xFF00FF;
      EXPECT_EQ(shape.contains(QPoint(x, y)), !magenta) << x << "," << y;
      (magenta ? holes : solid)++;
    }
  }
  // Both kinds must occur, solid points must outnumber holes, the corner must be cut away and the
  // centre kept.
  EXPECT_GT(holes, 0);
  EXPECT_GT(solid, holes);
  EXPECT_FALSE(shape.contains(QPoint(0, 0)));
  EXPECT_TRUE(shape.contains(QPoint(250, 140)));
  // Centred on the screen's work area.
  const QRect area = owner.screen()->availableGeometry();
  // Integer division: a 1920 by 1040 work area at the origin gives (710, 379).
  EXPECT_EQ(splash->pos(),
            QPoint(area.x() + (area.width() - 500) / 2, area.y() + (area.height() - 281) / 2));
}

TEST(SplashScreen, ShownByTheWindowNeverTakesFocusAndRemovesItself) {
  // Started before the frame is built, so the elapsed time covers the splash's whole life.
  QElapsedTimer clock;
  clock.start();
  FrameFixture f(nullptr);
  // A QPointer turns null once the splash deletes itself, which the wait below polls for.
  QPointer<app::CSplashScreenEx> splash = f.frame->findChild<app::CSplashScreenEx*>();
  ASSERT_FALSE(splash.isNull());
  EXPECT_TRUE(splash->isVisible());
  EXPECT_TRUE(splash->isWindow());
  const Qt::WindowFlags flags = splash->windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
  EXPECT_EQ(splash->windowType(), Qt::Tool);
  EXPECT_TRUE(splash->testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_FALSE(splash->isModal());

  // The window works while the splash is up.
  f.frame->activateWindow();
  QApplication::processEvents();
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_NE(QApplication::activeWindow(), splash.data());
  EXPECT_FALSE(splash->hasFocus());
  // Opening a URL through the platform shows that the main window handles commands while the
  // splash is up.
  f.frame->OnHelp();
  EXPECT_EQ(f.platform.urls.opened.size(), 1u);

  bool everFocused = false;
  // Polls for up to 15000 ms. Each poll notes whether the splash has become active or focused, and
  // the wait ends once it is deleted.
  ASSERT_TRUE(WaitFor(
      [&] {
        if (!splash.isNull() && (splash->isActiveWindow() || splash->hasFocus())) {
          everFocused = true;
        }
        return splash.isNull();
      },
      15000));
  EXPECT_FALSE(everFocused);
  // The splash must not go before its display time.
  EXPECT_GE(clock.elapsed(), app::CSplashScreenEx::kDisplayMilliseconds);
}

// The splash goes at once when the user acts or another window opens, so
// that it never covers a dialog.
TEST(SplashScreen, GoesAtOnceWhenTheUserActsOrADialogOpens) {
  // Three actions: a key press on the frame, a click in the record area, and a dialog shown and
  // closed.
  const std::function<void(FrameFixture&)> acts[] = {
      [](FrameFixture& f) { QTest::keyClick(f.frame.get(), Qt::Key_A); },
      [](FrameFixture& f) {
        QTest::mouseClick(f.frame->RecordArea(), Qt::LeftButton, {}, QPoint(5, 5));
      },
      [](FrameFixture& f) {
        auto* dialog = new QDialog(f.frame.get());
        // The dialog frees itself when it is closed.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
        dialog->close();
      },
  };
  for (const auto& act : acts) {
    // A fresh frame per action, so each one starts with its own visible splash.
    FrameFixture f(nullptr);
    QPointer<app::CSplashScreenEx> splash = f.frame->findChild<app::CSplashScreenEx*>();
    ASSERT_FALSE(splash.isNull());
    ASSERT_TRUE(splash->isVisible());
    act(f);
    // A deleted splash and a hidden one both count as gone.
    EXPECT_TRUE(splash.isNull() || !splash->isVisible());
  }
}

}  // namespace
}  // namespace korvel::testing

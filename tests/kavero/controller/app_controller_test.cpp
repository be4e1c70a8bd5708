/*
 * Follows a barcode through AppController from the camera or the keyboard to an open product, a
 * status line or a refusal. Most tests prepare an answer on a local server, report a code, run
 * frames until Loading ends, and then look at Product, StatusMessage and the counters that the
 * fixture keeps for opened and changed. Two clocks are at work: status lines and the held code
 * expire by frame time, while server delays and the database's pause pass in real time. The tests
 * also cover refreshing, saved amounts, pictures that arrive late, the scanner's on and off states
 * and the end of the controller.
 */
#include "kavero/controller/controller_fixture.h"

#include "engine/core/files.h"
#include "engine/core/prefs.h"
#include "kavero/products/scan_history.h"
#include "kavero/recognition/barcode_frames.h"
#include "support/fault_server.h"

#include <optional>

namespace kavero {
namespace {

using testing::ApiDocument;
using testing::ApiReply;
using Status = OpenFoodFacts::LookupStatus;

// Found in the built-in data, so it opens without a request. The next two are valid codes that the
// built-in data lacks, so a read of them has to go to the server.
constexpr const char* Demo = "3017620422003";
constexpr const char* Unknown = "2000000000015";
constexpr const char* Other = "2000000000022";

class AppControllerTest : public testing::ControllerTest {};

TEST_F(AppControllerTest, DemoCodeOpensAtOnceWithoutTheNetwork)
{
    controller->SetScanning(true);
    controller->OnBarcodeRead(Demo);

    ASSERT_TRUE(controller->Product);
    EXPECT_EQ(controller->Product->Barcode, Demo);
    // No frame has run since the read: a built-in product opens within the call itself and never
    // passes through the loading state.
    EXPECT_FALSE(controller->Loading);
    EXPECT_FALSE(controller->StatusMessage);
    ASSERT_TRUE(controller->Score);
    EXPECT_EQ(controller->LastSeen, controller->Product);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(_server.Count(), 0u);
    ASSERT_EQ(ScanHistory::Entries().size(), 1u);
    EXPECT_EQ(ScanHistory::Entries()[0].barcode, Demo);
}

TEST_F(AppControllerTest, NetworkLookupOpensTheProductAndRemembersIt)
{
    ASSERT_FALSE(OpenFoodFacts::FindOffline(Unknown));
    // The answer takes 150 ms, long enough to look at the loading state before it arrives.
    Serve(Unknown, {200, ApiDocument("Server bread"), 150});
    controller->SetScanning(true);
    ASSERT_TRUE(scanner->Active());

    controller->OnBarcodeRead(Unknown);
    EXPECT_TRUE(controller->Loading);
    EXPECT_FALSE(scanner->Active()) << "the scanner rests while the lookup runs";
    EXPECT_EQ(Status(), Loc::T("status.loading", Unknown));

    // A second code while loading is ignored.
    controller->OnBarcodeRead(Other);
    ASSERT_TRUE(FramesUntil([&] { return !controller->Loading; }));
    ASSERT_TRUE(controller->Product);
    EXPECT_EQ(controller->Product->Name, "Server bread");
    EXPECT_EQ(controller->Product->Barcode, Unknown);
    EXPECT_FALSE(controller->StatusMessage);
    EXPECT_EQ(opened, 1);
    // One request in all shows that the second code was dropped, not queued until the first lookup
    // ended.
    EXPECT_EQ(_server.Count(), 1u);

    // Read again while the app runs: no lookup, no loading line, opened at once.
    controller->OnBarcodeRead(Unknown);
    EXPECT_FALSE(controller->Loading);
    EXPECT_FALSE(controller->StatusMessage);
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(_server.Count(), 1u);
}

TEST_F(AppControllerTest, TheScannerEventPathOpensTheProduct)
{
    Serve(Unknown, {200, ApiDocument("Seen by the camera")});
    // Here the code comes from a picture: the kit's frame goes through the scanner, which reports
    // what it decoded, and only that report reaches the controller. The other tests call
    // OnBarcodeRead themselves.
    _kit.SetFrames({testing::FrameWith({ZXing::BarcodeFormat::EAN13, Unknown})});
    controller->SetScanning(true);

    ASSERT_TRUE(FramesUntil([&] { return opened > 0; }, 20));
    EXPECT_EQ(controller->Product->Name, "Seen by the camera");
}

TEST_F(AppControllerTest, FailedLookupsGiveTheirStatusLine)
{
    struct Case {
        const char* name;
        int httpStatus; // 0: nothing listens
        const char* key;
        bool missing;
    };
    // Only a 404 proves that the database lacks the product. The other three say nothing about the
    // code, so they must not mark it as missing.
    for (const Case& c : {Case{"not found", 404, "status.not_found", true}, Case{"busy", 503, "status.busy", false},
                          Case{"server error", 500, "status.offline", false},
                          Case{"unreachable", 0, "status.offline", false}}) {
        SCOPED_TRACE(c.name);
        // Lookup state is cleared for each case, and the host is set afterwards, so that an
        // earlier answer does not decide the next one.
        OpenFoodFacts::ResetForTests();
        const std::string code = c.httpStatus == 0 ? Other : Unknown;
        if (c.httpStatus == 0) {
            Hosts::SetApi("http://127.0.0.1:" + std::to_string(testing::FreePort()));
        } else {
            Hosts::SetApi(_server.Url());
            Serve(code, {c.httpStatus, R"({"status":0})"});
        }
        // The first case leaves a missing code behind, which would make the later cases fail their
        // check for none.
        controller->MissingBarcode.reset();
        controller->SetScanning(true);
        opened = 0;

        controller->OnBarcodeRead(code);
        ASSERT_TRUE(FramesUntil([&] { return !controller->Loading; }));
        EXPECT_EQ(Status(), Loc::T(c.key, code));
        EXPECT_EQ(opened, 0);
        // A failed lookup turns the scanner on again by itself, whereas a product that opens
        // leaves it off until the next SetScanning.
        EXPECT_TRUE(scanner->Active()) << "the scan screen still shows";
        EXPECT_EQ(controller->MissingBarcode.has_value(), c.missing);
        if (c.missing) {
            EXPECT_EQ(*controller->MissingBarcode, code);
        }
        // The line lasts 5 s of frame time.
        Frames(4.8);
        EXPECT_TRUE(controller->StatusMessage);
        Frames(0.4);
        EXPECT_FALSE(controller->StatusMessage);
    }
}

// The status line the scan screen shows when the connection misbehaves, and a read of the same code
// afterwards: a busy database that said when to come back is not asked again before then.
TEST_F(AppControllerTest, NetworkFaultsGiveTheirStatusLineAndTheCodeOpensLater)
{
    namespace faults = testing::faults;
    using testing::FaultServer;
    const std::string body = ApiDocument("After the fault");
    const std::string answer = faults::Answer("200 OK", {"Content-Type: application/json"}, body);
    const std::string chunked = faults::ChunkedHead() + faults::Chunked(body, 16);
    const std::string plainPort = _server.Url().substr(_server.Url().rfind(':') + 1);
    struct Case {
        const char* what;
        std::optional<FaultServer::Script> fault; // none: https to the plain test server
        const char* key;
        double pause; // the database's Retry-After
        const char* code;
    };
    // In the first two cases the head already promises a 200 and only the last few bytes of the
    // body fail to come, so the status code alone cannot tell that the answer is broken. Each case
    // has its own code, so one case's product cannot stand in for another's.
    const Case cases[] = {
        {"a reset in the middle of the body", faults::ResetAfter(answer, answer.size() - 10),
         "status.offline", 0, "2000000000039"},
        {"a chunked body cut short", faults::CloseAfter(chunked, chunked.size() - 5), "status.offline", 0,
         "2000000000046"},
        {"429 with Retry-After",
         faults::Serve(faults::Answer("429 Too Many Requests", {"Retry-After: 1"}, "{}")), "status.busy", 1,
         "2000000000053"},
        {"a TLS handshake with a plain port", std::nullopt, "status.offline", 0, "2000000000060"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenFoodFacts::ResetForTests();
        std::optional<FaultServer> server;
        if (c.fault) {
            // Only the first connection meets the fault and later ones get the whole answer, so
            // the same server can show the failure and the recovery.
            server.emplace(faults::ForFirst(1, *c.fault, faults::Serve(answer)));
            Hosts::SetApi(server->Url());
        } else {
            Hosts::SetApi("https://127.0.0.1:" + plainPort);
        }
        // Cleared so that the check for a product at the end of the case cannot pass on the one
        // from the case before.
        controller->Product = nullptr;
        controller->SetScanning(true);
        opened = 0;

        controller->OnBarcodeRead(c.code);
        ASSERT_TRUE(FramesUntil([&] { return !controller->Loading; }));
        EXPECT_EQ(Status(), Loc::T(c.key, c.code));
        EXPECT_EQ(opened, 0);
        // A broken answer must not be kept, or later reads would be served from the damaged copy.
        EXPECT_FALSE(std::filesystem::exists(OpenFoodFacts::CacheFile(c.code)));
        EXPECT_TRUE(scanner->Active());

        if (c.pause > 0) {
            // Read again inside the pause of one second: the busy line comes back without a
            // connection, so the count stays at 1.
            controller->OnBarcodeRead(c.code);
            ASSERT_TRUE(FramesUntil([&] { return !controller->Loading; }));
            EXPECT_EQ(Status(), Loc::T("status.busy", c.code));
            EXPECT_EQ(server->Connections(), 1u) << "the database was left alone";
            // The pause runs in real time, so stepping frames would not end it. The extra 0.05 s
            // puts the next read just past the end.
            std::this_thread::sleep_for(std::chrono::duration<double>(c.pause + 0.05));
        }
        // The TLS case talked to a server that speaks plain HTTP, so for the second read the same
        // server is addressed by its http URL.
        if (!c.fault) {
            Hosts::SetApi(_server.Url());
            Serve(c.code, {200, body});
        }
        controller->OnBarcodeRead(c.code);
        ASSERT_TRUE(FramesUntil([&] { return opened > 0; }));
        ASSERT_TRUE(controller->Product);
        EXPECT_EQ(controller->Product->Name, "After the fault");
        // The successful read stored a copy on disk; it is removed so that it cannot answer a
        // later lookup.
        std::filesystem::remove(OpenFoodFacts::CacheFile(c.code));
    }
}

TEST_F(AppControllerTest, OpeningAnyProductClearsTheMissingCode)
{
    // The 404 sets the missing code, and opening a different product, here a built-in one, must
    // take it away again.
    Serve(Unknown, {404, R"({"status":0})"});
    controller->OnBarcodeRead(Unknown);
    ASSERT_TRUE(FramesUntil([&] { return !controller->Loading; }));
    ASSERT_EQ(controller->MissingBarcode, Unknown);
    controller->OpenBarcode(Demo);
    EXPECT_FALSE(controller->MissingBarcode);
}

TEST_F(AppControllerTest, OfflineDeviceGivesTheOfflineLine)
{
    engine::Net::SetOffline(true);
    controller->OnBarcodeRead(Unknown);
    ASSERT_TRUE(FramesUntil([&] { return !controller->Loading; }));
    EXPECT_EQ(Status(), Loc::T("status.offline", Unknown));
    // Being offline is no proof that the product is unknown, so the code is not marked as missing,
    // and no request reaches the server either.
    EXPECT_FALSE(controller->MissingBarcode);
    EXPECT_EQ(_server.Count(), 0u);
}

TEST_F(AppControllerTest, LoadingLineOutlivesItsTimeWhileTheLookupRuns)
{
    Serve(Unknown, {200, ApiDocument("Slow"), 1500});
    controller->OnBarcodeRead(Unknown);
    // 31 s of frame time pass within the real second and a half the server takes.
    for (int i = 0; i < 31 && controller->Loading; ++i) {
        Frame(1.0);
    }
    // The loop also stops when loading ends, so this check makes sure that all 31 frames ran while
    // the request was still open. Without it the test could pass on a lookup that had finished
    // early.
    ASSERT_TRUE(controller->Loading);
    EXPECT_EQ(Status(), Loc::T("status.loading", Unknown));
    ASSERT_TRUE(FramesUntil([&] { return !controller->Loading; }));
    EXPECT_EQ(controller->Product->Name, "Slow");
}

TEST_F(AppControllerTest, TypedCodeWithAWrongCheckDigitIsRefused)
{
    // The check digit is wrong by one. Weighting the first twelve digits 1 and 3 in turn gives 57,
    // and 3 more reach the next multiple of ten, so the code has to end in 3 and not 4. It is
    // refused before any lookup starts.
    controller->OpenBarcode("3017620422004");
    EXPECT_EQ(Status(), Loc::T("scan.invalid"));
    EXPECT_FALSE(controller->Loading);
    EXPECT_FALSE(controller->Product);
    Frames(3.9);
    EXPECT_TRUE(controller->StatusMessage);
    Frames(0.2);
    EXPECT_FALSE(controller->StatusMessage);
    EXPECT_EQ(_server.Count(), 0u);
}

TEST_F(AppControllerTest, BlankCodesAreIgnored)
{
    controller->OnBarcodeRead("");
    controller->OnBarcodeRead("   ");
    EXPECT_FALSE(controller->Loading);
    EXPECT_FALSE(controller->StatusMessage);
    // A blank code is dropped before any state changes, so listeners are not told of anything.
    EXPECT_EQ(changed, 0);
}

TEST_F(AppControllerTest, RefreshOnlineReplacesTheProductOrSaysWhy)
{
    // Fresh data from the server.
    Serve(Unknown, {200, ApiDocument("First")});
    controller->OnBarcodeRead(Unknown);
    ASSERT_TRUE(FramesUntil([&] { return !controller->Loading; }));
    // The server's answer is replaced after the first one was opened, so the name Second can only
    // come from a new request and not from the copy in memory.
    Serve(Unknown, {200, ApiDocument("Second")});
    controller->RefreshOnline();
    EXPECT_EQ(Status(), Loc::T("status.loading", Unknown));
    ASSERT_TRUE(FramesUntil([&] { return !controller->Loading; }));
    EXPECT_EQ(controller->Product->Name, "Second");
    EXPECT_EQ(Status(), Loc::T("data.updated"));

    // Offline with the cached copy the first answer left behind.
    engine::Net::SetOffline(true);
    controller->RefreshOnline();
    ASSERT_TRUE(FramesUntil([&] { return !controller->Loading; }));
    // Offline, a refresh falls back to the stored copy and opens it, and the status line tells the
    // user that the data is local.
    EXPECT_EQ(controller->Product->Source, "cache");
    EXPECT_EQ(Status(), Loc::T("data.local_fallback"));
    engine::Net::SetOffline(false);

    // A product the database does not know, with no copy anywhere: the open product stays.
    controller->SaveCustomProduct(Other, "Hand made", 500, false, {});
    const auto manual = controller->Product;
    controller->RefreshOnline();
    ASSERT_TRUE(FramesUntil([&] { return !controller->Loading; }));
    // Compares the object, not its fields: a refresh that finds nothing must leave the hand-made
    // product itself in place.
    EXPECT_EQ(controller->Product, manual);
    EXPECT_EQ(Status(), Loc::T("status.offline", Other));
}

TEST_F(AppControllerTest, LateRefreshOpensNothingWhenAnotherProductIsOpen)
{
    Serve(Unknown, {200, ApiDocument("First")});
    controller->OnBarcodeRead(Unknown);
    ASSERT_TRUE(FramesUntil([&] { return !controller->Loading; }));
    // The 300 ms delay leaves time to open another product before the refreshed data arrives.
    Serve(Unknown, {200, ApiDocument("Refreshed"), 300});
    controller->RefreshOnline();
    // A product entered by hand opens while the refresh runs.
    controller->SaveCustomProduct(Other, "Hand made", 500, false, {});
    ASSERT_TRUE(controller->Product);
    const auto manual = controller->Product;
    ASSERT_TRUE(FramesUntil([&] { return !controller->Loading; }));
    // The refresh belongs to the first barcode, so its data may be stored and reported as updated,
    // but it must not take the screen from the product opened meanwhile.
    EXPECT_EQ(controller->Product, manual);
    EXPECT_EQ(Status(), Loc::T("data.updated"));
}

TEST_F(AppControllerTest, AmountsAreStoredPerBarcodeAndUnit)
{
    controller->OpenBarcode(Demo);
    ASSERT_TRUE(controller->Product);
    const float package = controller->Product->PackageGrams;

    struct Case {
        float package;
        float serving;
        float wantPackage;
        float wantServing;
    };
    // An amount counts when it is above 0 and at most 100000; one outside leaves the old value and
    // does not stop the other from being set. The cases build on each other: 250 g is replaced by
    // 30 g in the second, and 30 then survives both -1 and 100001.
    for (const Case& c : {Case{0, 250, package, 250}, Case{200000, 30, package, 30}, Case{750, -1, 750, 30},
                          Case{100000, 100001, 100000, 30}}) {
        controller->SetAmounts(c.package, c.serving);
        EXPECT_FLOAT_EQ(controller->Product->PackageGrams, c.wantPackage);
        EXPECT_FLOAT_EQ(controller->Product->ServingGrams, c.wantServing);
    }
    controller->SetAmounts(750, 0);
    // The key holds the barcode and the unit. The serving was passed as 0 just now, yet 30 is
    // stored, because the value that was kept is what gets saved.
    EXPECT_EQ(engine::Prefs::GetString(std::string("amount.") + Demo + ".g.package"), "750");
    EXPECT_EQ(engine::Prefs::GetString(std::string("amount.") + Demo + ".g.serving"), "30");

    // A fresh record of the same product takes the stored amounts; read as "ml" it does not.
    ProductData fresh;
    fresh.Barcode = Demo;
    fresh.PackageGrams = 400;
    AppController::ApplySavedAmounts(fresh);
    EXPECT_FLOAT_EQ(fresh.PackageGrams, 750);
    EXPECT_FLOAT_EQ(fresh.ServingGrams, 30);
    ProductData drink = fresh;
    drink.PackageGrams = 400;
    // With IsVolume set the unit is ml, for which nothing is stored under this barcode, so the 400
    // stays although 750 is saved for grams.
    drink.IsVolume = true;
    AppController::ApplySavedAmounts(drink);
    EXPECT_FLOAT_EQ(drink.PackageGrams, 400);

    // Texts that are not an invariant positive number within the typed bounds change nothing.
    for (const char* text : {"abc", "0", "-5", "7,5", "12kg", "", "inf", "nan", "1e30", "100001"}) {
        // The comma and the trailing letters must not be read as 7 or 12, and inf, nan and 1e30
        // must be stopped even though number parsers commonly accept them.
        SCOPED_TRACE(text);
        engine::Prefs::SetString(std::string("amount.") + Demo + ".g.package", text);
        ProductData p;
        p.Barcode = Demo;
        p.PackageGrams = 400;
        AppController::ApplySavedAmounts(p);
        EXPECT_FLOAT_EQ(p.PackageGrams, 400);
    }
}

TEST_F(AppControllerTest, StoredAmountsSurviveTheRun)
{
    controller->OpenBarcode(Demo);
    controller->SetAmounts(12.5f, 0);
    ASSERT_TRUE(engine::Prefs::Save());
    // Drops what is held in memory, so the value read next has to come from the file that Save
    // wrote. The text keeps a point as its decimal sign.
    engine::Prefs::ResetForTests();
    EXPECT_EQ(engine::Prefs::GetString(std::string("amount.") + Demo + ".g.package"), "12.5");
}

TEST_F(AppControllerTest, LanguageChangeRenamesAndRaisesChangedOnce)
{
    Loc::Select("en");
    // The product carries a name for each language, and the one for the selected language wins
    // over the generic name.
    Serve(Unknown, {200, engine::Json{{"status", 1},
                                      {"product",
                                       {{"product_name", "Generic"},
                                        {"product_name_en", "Bread"},
                                        {"product_name_lv", "Maize"},
                                        {"nutriments", {{"sugars_100g", 3}}}}}}
                             .dump()});
    controller->OnBarcodeRead(Unknown);
    ASSERT_TRUE(FramesUntil([&] { return !controller->Loading; }));
    EXPECT_EQ(controller->Product->Name, "Bread");
    const int before = changed;
    Loc::Select("lv");
    EXPECT_EQ(controller->Product->Name, "Maize");
    // One language change renames the product and refreshes the texts, but listeners must hear of
    // it only once. No frame runs in between, so both happen within Select.
    EXPECT_EQ(changed, before + 1);
    Loc::Select("en");
}

TEST_F(AppControllerTest, ALatePictureNeverReplacesAnotherProducts)
{
    _server.Http().Get("/slow.png", [](const httplib::Request&, httplib::Response& response) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        response.set_content(engine::Files::ReadAll(testing::Fixture("lookup/pixel.png")).value_or(""), "image/png");
    });
    _server.Http().Get("/fast.png", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(engine::Files::ReadAll(testing::Fixture("lookup/pixel.png")).value_or(""), "image/png");
    });
    Serve(Unknown, {200, ApiDocument("Slow picture", 1, _server.Url() + "/slow.png")});
    Serve(Other, {200, ApiDocument("Fast picture", 1, _server.Url() + "/fast.png")});

    controller->OnBarcodeRead(Unknown);
    ASSERT_TRUE(FramesUntil([&] { return !controller->Loading; }));
    // The product opens as soon as its data is there; its picture is still on the way, held back
    // for 300 ms by the server.
    EXPECT_FALSE(controller->ProductImage);
    controller->OpenBarcode(Demo); // its built-in package picture
    const auto demo = controller->Product;
    ASSERT_TRUE(controller->ProductImage);
    // The pictures are told apart by width, which works only because the built-in one is wider
    // than a single pixel.
    const int builtInWidth = controller->ProductImage->Width;
    EXPECT_GT(builtInWidth, 1);
    // The condition never holds, so frames simply run for 0.6 s, twice the delay of the slow
    // picture, and it has surely been offered by then.
    FramesUntil([] { return false; }, 0.6);
    EXPECT_EQ(controller->Product, demo);
    ASSERT_TRUE(controller->ProductImage);
    EXPECT_EQ(controller->ProductImage->Width, builtInWidth) << "the first product's picture came too late";

    controller->OnBarcodeRead(Other);
    // Waits for the width to change and not just for a picture, because the built-in one may still
    // be set when the new product opens.
    ASSERT_TRUE(FramesUntil([&] {
        return controller->ProductImage.has_value() && controller->ProductImage->Width != builtInWidth;
    }));
    EXPECT_EQ(controller->Product->Name, "Fast picture");
}

TEST_F(AppControllerTest, ScanningSwitchesTheScanner)
{
    EXPECT_FALSE(scanner->Active());
    controller->SetScanning(true);
    EXPECT_TRUE(scanner->Active());
    controller->SetScanning(false);
    EXPECT_FALSE(scanner->Active());

    // Switched on while a lookup runs, the scanner waits for its end.
    Serve(Unknown, {200, ApiDocument("Later"), 200});
    controller->OnBarcodeRead(Unknown);
    controller->SetScanning(true);
    // SetScanning notes the wish, but a running lookup keeps the scanner off so that no further
    // code is read meanwhile.
    EXPECT_FALSE(scanner->Active());
    ASSERT_TRUE(FramesUntil([&] { return !controller->Loading; }));
    EXPECT_FALSE(scanner->Active()) << "an ordinary open leaves the scanner to the next SetScanning";
}

TEST_F(AppControllerTest, BackFromAProductItsBarcodeOpensItAgainOnlyAfterLeavingTheView)
{
    // The camera opens the product; the product screen takes over, and Back returns to the camera.
    controller->SetScanning(true);
    controller->OnBarcodeRead(Demo);
    ASSERT_EQ(opened, 1);
    // Off and on again is what leaving the camera and coming back looks like to the controller.
    // Coming back holds the code of the product last opened, so that the package still in view
    // does not open it again.
    controller->SetScanning(false);
    controller->SetScanning(true);
    EXPECT_EQ(controller->HeldCode(), Demo);

    // Still in front of the camera: seen every job, and reported again by the scanner's repeat rule.
    for (int job = 0; job < 50; ++job) {
        // Each sighting restarts the time after which a code counts as gone. With one every 0.12
        // s, the 50 jobs last 6 s without the code being let go.
        controller->OnCodeSeen(Demo);
        // Jobs 0 and 34 report a full read, about 4 s apart, and both must be ignored.
        if (job % 34 == 0) {
            controller->OnBarcodeRead(Demo);
        }
        Frame(0.12);
    }
    EXPECT_EQ(opened, 1) << "the product the user just left stays closed while its code is in view";

    // Another code opens at once, and the held one still waits.
    controller->OnBarcodeRead("5449000000996");
    // Only the held code is blocked. Opening this one makes it the code that is held after the
    // next return to the camera.
    EXPECT_EQ(opened, 2);
    controller->SetScanning(false);
    controller->SetScanning(true);
    EXPECT_EQ(controller->HeldCode(), "5449000000996");

    // Out of view for a moment: the code counts as new again.
    Frames(AppController::LeftViewSeconds + 0.1);
    // No sighting came during those frames, so the hold has run out and HeldCode is empty again.
    EXPECT_EQ(controller->HeldCode(), "");
    controller->OnBarcodeRead("5449000000996");
    EXPECT_EQ(opened, 3);

    // Typed, the held code opens: only the camera waits for it to leave.
    controller->SetScanning(false);
    controller->SetScanning(true);
    // OpenBarcode does not look at the held code, so it opens the product while the same code
    // would still be ignored from the camera.
    controller->OpenBarcode("5449000000996");
    EXPECT_EQ(opened, 4);
}

TEST_F(AppControllerTest, ToastLastsFourSeconds)
{
    controller->Toast("Added to the diary");
    EXPECT_EQ(Status(), "Added to the diary");
    // Checked on both sides of the limit: still there after 3.9 s, gone at 4.1 s.
    Frames(3.9);
    EXPECT_EQ(Status(), "Added to the diary");
    Frames(0.2);
    EXPECT_FALSE(controller->StatusMessage);
}

TEST_F(AppControllerTest, DestroyingTheSceneSwitchesTheScannerOffAndDropsLateAnswers)
{
    // The answer is due 200 ms after the read, when the controller has been destroyed; the wait of
    // 0.5 s below is long enough for it to arrive.
    Serve(Unknown, {200, ApiDocument("After the end"), 200});
    controller->SetScanning(true);
    controller->OnBarcodeRead(Unknown);
    engine::Object::Destroy(controller);
    // Destroying takes effect with the next frame, so one has to run before the scanner is
    // checked.
    Frame();
    EXPECT_FALSE(scanner->Active());
    // The answer arrives for a controller that is gone: nothing happens, nothing crashes.
    testing::PumpUntil([] { return false; }, 0.5);
    EXPECT_EQ(opened, 0);
    // The fixture's pointer would otherwise still refer to the destroyed component when the test
    // is torn down.
    controller = nullptr;
}

} // namespace
} // namespace kavero

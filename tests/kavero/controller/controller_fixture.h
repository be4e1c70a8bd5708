#pragma once

// The controller as the app runs it: a component beside the barcode scanner on a scene driven by the
// frame loop, the camera a still kit, the product database a real HTTP server on 127.0.0.1, the
// real-time clock injected. The text recogniser answers from the test's script.

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/ar/still_session.h"
#include "engine/core/clock.h"
#include "engine/core/json.h"
#include "engine/core/routine.h"
#include "engine/net/web_request.h"
#include "engine/scene/frame_loop.h"
#include "engine/scene/node.h"
#include "engine/scene/scene.h"
#include "kavero/controller/app_controller.h"
#include "kavero/app/hosts.h"
#include "kavero/app/loc.h"
#include "kavero/products/open_food_facts.h"
#include "kavero/recognition/barcode_scanner.h"
#include "kavero/recognition/package_recognition.h"
#include "kavero/products/package_search.h"
#include "support/test_env.h"
#include "support/test_server.h"

namespace kavero::testing {

/// A product document as the API answers it.
inline std::string ApiDocument(std::string_view name, float sugars = 10, std::string_view image = "")
{
    engine::Json product = {{"product_name", name}, {"nutriments", {{"sugars_100g", sugars}}}};
    if (!image.empty()) {
        product["image_front_url"] = image;
    }
    return engine::Json{{"status", 1}, {"product", product}}.dump();
}

struct ApiReply {
    int status = 200;
    std::string body;
    int delayMs = 0;
};

/// A recogniser that answers each request with the next scripted text, "empty" when the script has run
/// out, or holds the requests until the test releases them.
class ScriptedReader {
public:
    struct Answer {
        std::string text;
        std::string error;
    };

    void Push(Answer answer)
    {
        std::lock_guard lock(_mutex);
        _script.push_back(std::move(answer));
    }
    /// Requests wait for `Release` instead of being answered at once.
    void Hold(bool hold) { _hold = hold; }
    /// Answers the oldest held request.
    bool Release(Answer answer)
    {
        std::lock_guard lock(_mutex);
        if (_held.empty()) {
            return false;
        }
        auto callback = std::move(_held.front());
        _held.pop_front();
        callback(answer.text, answer.error);
        return true;
    }
    int Requests() const { return _requests; }
    int DetailedRequests() const { return _detailed; }

    PackageRecognition::Reader AsReader()
    {
        return [this](bool detailed, std::vector<std::uint8_t>, int, int, int, int,
                      PackageRecognition::Answer callback) {
            ++_requests;
            _detailed += detailed ? 1 : 0;
            std::lock_guard lock(_mutex);
            if (_hold) {
                _held.push_back(std::move(callback));
                return;
            }
            // With nothing scripted the camera sees no text.
            Answer answer{"", "empty"};
            if (!_script.empty()) {
                answer = _script.front();
                _script.pop_front();
            }
            callback(answer.text, answer.error);
        };
    }

private:
    std::mutex _mutex;
    std::deque<Answer> _script;
    std::deque<PackageRecognition::Answer> _held;
    bool _hold = false;
    int _requests = 0;
    int _detailed = 0;
};

class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OpenFoodFacts::ResetForTests();
        PackageSearch::ResetForTests();
        engine::Net::ResetForTests();
        engine::Time::Frame().Reset();
        engine::Time::UseRealClock(&_real);
        engine::ar::Session::SetCurrent(&_kit);
        _kit.SetFrames({BlankFrame()});

        _server.Http().Get(R"(/api/v2/product/([^/]+)\.json)",
                           [this](const httplib::Request& request, httplib::Response& response) {
                               ApiReply answer{404, R"({"status":0})"};
                               {
                                   std::lock_guard lock(_mutex);
                                   const auto it = _answers.find(request.matches[1]);
                                   if (it != _answers.end()) {
                                       answer = it->second;
                                   }
                               }
                               std::this_thread::sleep_for(std::chrono::milliseconds(answer.delayMs));
                               response.status = answer.status;
                               response.set_content(answer.body, "application/json");
                           });
        _server.Http().Get("/search", [this](const httplib::Request&, httplib::Response& response) {
            int delayMs = 0;
            {
                std::lock_guard lock(_mutex);
                response.status = _searchStatus;
                response.set_content(_searchBody, "application/json");
                delayMs = _searchDelayMs;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        });
        _server.Start();
        Hosts::SetApi(_server.Url());
        Hosts::SetSearchApi(_server.Url());

        auto& node = _scene.CreateNode("App");
        scanner = &node.AddComponent<BarcodeScanner>();
        reader = &node.AddComponent<PackageRecognition>(_script.AsReader());
        controller = &node.AddComponent<AppController>();
        controller->Configure(scanner, nullptr, nullptr, nullptr);
        _changed = controller->Changed.Subscribe([this] { ++changed; });
        _opened = controller->ProductOpened.Subscribe([this] { ++opened; });
        _kit.Start();
        Frame();
    }

    void TearDown() override
    {
        _scene.Clear();
        engine::Scheduler::Main().StopAll();
        engine::ar::Session::SetCurrent(nullptr);
        engine::Time::UseRealClock(nullptr);
        OpenFoodFacts::ResetForTests();
        PackageSearch::ResetForTests();
        engine::Net::ResetForTests();
        Hosts::ResetForTests();
    }

    static engine::ar::GrayFrame BlankFrame()
    {
        engine::ar::GrayFrame frame;
        frame.Width = 64;
        frame.Height = 48;
        frame.Stride = 64;
        frame.Pixels.assign(64u * 48u, 128);
        return frame;
    }

    void Serve(const std::string& code, ApiReply reply)
    {
        std::lock_guard lock(_mutex);
        _answers[code] = std::move(reply);
    }

    void ServeSearch(int status, std::string body, int delayMs = 0)
    {
        std::lock_guard lock(_mutex);
        _searchStatus = status;
        _searchBody = std::move(body);
        _searchDelayMs = delayMs;
    }

    /// One frame of `seconds` on both clocks.
    void Frame(double seconds = 0.05)
    {
        _real.Advance(seconds);
        _loop.RunFrame(seconds);
    }

    void Frames(double seconds, double step = 0.05)
    {
        for (double t = 0; t < seconds - 1e-9; t += step) {
            Frame(step);
        }
    }

    /// Runs short frames (and waits a little in real time for the server) until `done` holds.
    bool FramesUntil(const std::function<bool()>& done, double timeoutSeconds = 10)
    {
        const auto start = std::chrono::steady_clock::now();
        while (!done()) {
            if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > timeoutSeconds) {
                return false;
            }
            Frame(0.01);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    std::string Status() const { return controller->StatusMessage.value_or(""); }

    FreshApp _app;
    engine::ManualClock _real;
    engine::ar::StillSession _kit;
    TestServer _server;
    std::mutex _mutex;
    std::map<std::string, ApiReply> _answers;
    int _searchStatus = 200;
    int _searchDelayMs = 0;
    std::string _searchBody = R"({"hits":[]})";
    engine::Scene _scene;
    engine::FrameLoop _loop{_scene, engine::Scheduler::Main()};
    ScriptedReader _script;

    BarcodeScanner* scanner = nullptr;
    PackageRecognition* reader = nullptr;
    AppController* controller = nullptr;
    int changed = 0;
    int opened = 0;

private:
    engine::Subscription _changed;
    engine::Subscription _opened;
};

} // namespace kavero::testing

// zendrilld's web page and API over real HTTP: the daemon as a child
// process between the simulator on a pty and a private mosquitto, with
// http_listen on a free loopback port. Requests are the exact bytes a
// client (or an attacker) sends; what reaches the device is read from the
// simulator's traffic log.
#include <poll.h>
#include <sys/stat.h>

#include <tuple>

#include "tests/integration/stack.h"
#include "tests/integration/http_client.h"

namespace zd::test {
namespace {

constexpr const char* kPassword = "geheim";
// HTTP Basic for "jemand:geheim" and ":geheim": any user name will do.
constexpr const char* kBasic = "Authorization: Basic amVtYW5kOmdlaGVpbQ==\r\n";
constexpr const char* kBasicNoUser = "Authorization: Basic OmdlaGVpbQ==\r\n";
constexpr const char* kBasicWrong = "Authorization: Basic amVtYW5kOmZhbHNjaA==\r\n";  // jemand:falsch
constexpr std::size_t kMaxStreams = 32;  // the server's: event streams open at a time
const std::string kRefused = "Die Daten wurden vom Controller mit einer Fehlermeldung quittiert !";

class HttpProgramTest : public DaemonProgramTest {
protected:
    void use_password() {
        const std::string file = dir + "/http-password";
        write_text(file, std::string(kPassword) + "\n");
        chmod(file.c_str(), 0600);
        config["http_password_file"] = file;
    }

    std::string host() const { return "127.0.0.1:" + std::to_string(http_port); }
    std::string request(const std::string& method, const std::string& path, const std::string& body = "",
                        const std::string& headers = "") const {
        std::string r = method + " " + path + " HTTP/1.1\r\n";
        if (headers.find("Host:") == std::string::npos) r += "Host: " + host() + "\r\n";
        r += headers;
        if ((!body.empty() || method != "GET") && headers.find("Transfer-Encoding:") == std::string::npos)
            r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        return r + "\r\n" + body;
    }
    HttpReply send(const std::string& bytes) {
        HttpConnection c(http_port);
        return c.exchange(bytes, seconds(60));
    }

    struct Answer {
        HttpReply reply;
        Json json;
        std::vector<std::string> rx;  // the lines the device received until the answer
        Traffic traffic;              // all of it
    };
    // One request. On a quiet line the lines received
    // meanwhile are the request's: the answer comes after its last exchange.
    Answer call(const std::string& method, const std::string& path, const std::string& body = "") {
        const std::size_t before = sim.traffic().size();
        Answer a;
        a.reply = send(request(method, path, body));
        a.json = Json::parse(a.reply.body, nullptr, false);
        a.traffic = sim.traffic(before);
        a.rx = a.traffic.received();
        return a;
    }
    Json get(const std::string& path) {
        const Answer a = call("GET", path);
        EXPECT_EQ(a.reply.status, 200) << path << ": " << a.reply.body;
        return a.json;
    }
    std::string link_state() { return get("/api/status").value("link", ""); }

    // The MQTT result's message for the same command.
    std::string mqtt_refusal(const std::string& below, const std::string& payload) {
        std::size_t f = watch->count();
        watch->publish(topic(below), payload);
        const auto r = result_of(below, f);
        EXPECT_TRUE(r) << below;
        return r ? r->value("message", "") : "";
    }
};

Json error(const std::string& text) { return Json({{"ok", false}, {"error", text}}); }

// A connection from `source` (any 127.x.y.z is this machine), blocking; -1 when refused.
int connect_from(const char* source, int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, source, &a.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The reply on `fd` within `limit`; status 0 when none came (closed, or no time left).
HttpReply reply_on(int fd, milliseconds limit) {
    const auto until = Steady::now() + limit;
    std::string in;
    HttpReply r;
    bool closed = false;
    while (!take_reply(in, closed, false, r)) {
        if (closed) return {};
        const auto left = std::chrono::duration_cast<milliseconds>(until - Steady::now()).count();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return {};
        char buf[4096];
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n > 0) in.append(buf, static_cast<std::size_t>(n));
        else closed = true;
    }
    r.at = Steady::now();
    return r;
}

// Whether the server closed `fd` within `limit`: a read that ends or fails.
bool closed_within(int fd, milliseconds limit) {
    pollfd p{fd, POLLIN, 0};
    char buf[4096];
    const auto until = Steady::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<milliseconds>(until - Steady::now()).count();
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return false;
        if (recv(fd, buf, sizeof buf, MSG_DONTWAIT) <= 0) return true;
    }
}

TEST_F(HttpProgramTest, EveryGateHoldsAndNothingReachesTheLine) {
    quiet_line();
    use_password();
    config["http_hosts"] = "hifi.local";
    ASSERT_NO_FATAL_FAILURE(start_sim({}));
    ASSERT_NO_FATAL_FAILURE(start_daemon());
    ASSERT_NO_FATAL_FAILURE(wait_started());
    const auto received = sim.received();
    const std::string same_origin = "Origin: http://" + host() + "\r\n";
    const std::string evil = "Origin: http://evil.example\r\n";
    const std::string chunked = "Transfer-Encoding: chunked\r\n";
    const auto chunks = [](std::size_t size) {
        // In pieces of 4 KiB, as a client that does not know the length sends.
        std::string body;
        for (std::size_t left = size; left > 0;) {
            const std::size_t n = std::min<std::size_t>(left, 4096);
            char head[16];
            std::snprintf(head, sizeof head, "%zx\r\n", n);
            body += head + std::string(n, ' ') + "\r\n";
            left -= n;
        }
        return body + "0\r\n\r\n";
    };
    const std::string too_big = u8"Zu groß: höchstens 64 KiB";
    const struct {
        const char* what;
        std::string request;
        int status;         // 0: any 4xx, the library's own refusal
        std::string error;  // "": not checked
    } cases[] = {
        {"the API without credentials", request("GET", "/api/status"), 401, u8"Anmeldung nötig"},
        {"the page without", request("GET", "/"), 200, ""},
        {"Basic with a user name", request("GET", "/api/status", "", kBasic), 200, ""},
        {"Basic without one", request("GET", "/api/status", "", kBasicNoUser), 200, ""},
        {"a foreign host", request("GET", "/api/status", "", std::string("Host: evil.example\r\n") + kBasic), 403,
         u8"Unbekannter Host-Name \"evil.example\"; erlaubt sind die Adresse des Servers und http_hosts"},
        {"localhost, any port", request("GET", "/api/status", "", std::string("Host: localhost:9\r\n") + kBasic), 200, ""},
        {"an http_hosts name, any port",
         request("GET", "/api/status", "", std::string("Host: hifi.local:8080\r\n") + kBasic), 200, ""},
        {"POST from another site", request("POST", "/api/refresh", "", evil + kBasic), 403,
         "Anfrage von einer anderen Seite abgelehnt"},
        {"PUT from another site", request("PUT", "/api/ir", R"({"ir": "ein"})", evil + kBasic), 403, ""},
        {"DELETE from another site", request("DELETE", "/api/timers/1", "", evil + kBasic), 403, ""},
        // Past the gates, the API refuses the body: nothing is sent either way.
        {"the same origin", request("PUT", "/api/ir", "{}", same_origin + kBasic), 400, ""},
        {"no origin", request("PUT", "/api/ir", "{}", kBasic), 400, ""},
        // Refused by the library; the rows after it show the daemon answers on.
        {"a header of 40 KiB",
         request("GET", "/api/status", "", kBasic + ("X-Fill: " + std::string(40 << 10, 'a') + "\r\n")), 0, ""},
        {"malformed JSON", request("PUT", "/api/ir", R"({"ir": )", kBasic), 400, "Erwartet wird ein JSON-Objekt"},
        {"64 KiB exactly", request("PUT", "/api/ir", std::string(64 * 1024, ' '), kBasic), 400, ""},
        {"a byte more", request("PUT", "/api/ir", std::string(64 * 1024 + 1, ' '), kBasic), 413, too_big},
        {"a byte more, chunked", request("PUT", "/api/ir", chunks(64 * 1024 + 1), kBasic + chunked), 413, too_big},
        {"4 MiB, chunked", request("PUT", "/api/ir", chunks(4 << 20), kBasic + chunked), 413, too_big},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const HttpReply r = send(c.request);
        if (c.status == 0) {
            EXPECT_GE(r.status, 400);
            EXPECT_LT(r.status, 500);
            continue;
        }
        EXPECT_EQ(r.status, c.status) << r.body;
        if (c.status < 400) continue;
        const Json j = Json::parse(r.body, nullptr, false);
        EXPECT_EQ(j.value("ok", true), false) << r.body;
        EXPECT_TRUE(j["error"].is_string() && !j["error"].get<std::string>().empty()) << r.body;
        if (!c.error.empty()) {
            EXPECT_EQ(j, error(c.error));
        }
    }

    // The page's login: a cookie for the session, until the logout.
    const HttpReply in = send(request("POST", "/api/login", R"({"password": "geheim"})"));
    EXPECT_EQ(in.status, 204);
    const std::string cookie = in.header("Set-Cookie");
    for (const char* part : {"zendrill_session=", "; HttpOnly", "; SameSite=Strict", "; Path=/"})
        EXPECT_NE(cookie.find(part), std::string::npos) << part << " in " << cookie;
    const std::string session = "Cookie: " + cookie.substr(0, cookie.find(';')) + "\r\n";
    EXPECT_EQ(send(request("GET", "/api/status", "", session)).status, 200);
    EXPECT_EQ(send(request("POST", "/api/logout", "", session)).status, 204);
    EXPECT_EQ(send(request("GET", "/api/status", "", session)).status, 401);

    EXPECT_EQ(sim.received(), received);
    // Let through, a change gets its lines and no more.
    const HttpReply ir = send(request("PUT", "/api/ir", R"({"ir": "aus"})", same_origin + kBasic));
    EXPECT_EQ(ir.status, 200) << ir.body;
    auto after = sim.received();
    after.erase(after.begin(), after.begin() + static_cast<long>(received.size()));
    EXPECT_EQ(after, (std::vector<std::string>{"0R1", "0X"}));
}

// Lower bounds only: an answer can come late on a busy machine, never early.
TEST_F(HttpProgramTest, AfterAWrongPasswordTheNextAttemptWaits) {
    use_password();
    ASSERT_NO_FATAL_FAILURE(start_sim({}));
    ASSERT_NO_FATAL_FAILURE(start_daemon());
    ASSERT_NO_FATAL_FAILURE(wait_started());
    const auto start = Steady::now();
    const HttpReply wrong = send(request("POST", "/api/login", R"({"password": "falsch"})"));
    EXPECT_EQ(wrong.status, 401);
    EXPECT_EQ(Json::parse(wrong.body, nullptr, false), error("Falsches Passwort"));
    // The server's wait runs from its answer, which came after `start`.
    const HttpReply again = send(request("GET", "/api/status", "", kBasicWrong));
    EXPECT_EQ(again.status, 401);
    const HttpReply right = send(request("POST", "/api/login", R"({"password": "geheim"})"));
    EXPECT_EQ(right.status, 204);
    const auto ms = [&](const HttpReply& r) { return std::chrono::duration_cast<milliseconds>(r.at - start).count(); };
    std::cout << "[ figure   ] wrong login answered after " << ms(wrong) << " ms, the next wrong one after "
              << ms(again) << " ms, the right one after " << ms(right) << " ms\n";
    EXPECT_GE(ms(again), 1000);
    EXPECT_GE(ms(right), 1000 + 2000);
}

// The page is a door of its own: while its address is taken the line and
// MQTT go on, and the address is tried again until it is free.
TEST_F(HttpProgramTest, AListenPortThatIsTakenIsTriedAgainWhileTheRestRuns) {
    auto taken = std::make_unique<DeafListener>(DeafListener::Kind::Silent);
    ASSERT_GT(taken->port, 0);
    http_port = taken->port;
    const std::string address = "127.0.0.1:" + std::to_string(http_port);
    config["http_listen"] = address;
    ASSERT_NO_FATAL_FAILURE(start_sim({}));
    ASSERT_NO_FATAL_FAILURE(start_daemon());
    ASSERT_NO_FATAL_FAILURE(wait_started());
    EXPECT_TRUE(daemon.wait_err(
        "http_listen " + address + ": die Adresse ist schon belegt; neuer Versuch mit wachsendem Abstand bis 60 s",
        kWait))
        << daemon.err();
    taken.reset();
    EXPECT_TRUE(daemon.wait_err("Web-Seite auf http://" + address + "/", kWait)) << daemon.err();
    EXPECT_EQ(send(request("GET", "/api/status")).status, 200);
}

TEST_F(HttpProgramTest, EveryEndpointRefusesWhatIsWrongWithTheMqttWords) {
    quiet_line();
    ASSERT_NO_FATAL_FAILURE(start_sim({"--timer", std::string("2=") + kTimer2}));
    ASSERT_NO_FATAL_FAILURE(start_daemon());
    ASSERT_NO_FATAL_FAILURE(wait_started());
    const auto received = sim.received();
    const std::string not_found = "Nicht gefunden", no_timer = "Timer gibt es nur mit den Nummern 1 bis 5",
                      no_method = "Diese Methode gibt es hier nicht";
    // The API's every refusal is proved in process; these pass the server,
    // the settings' in the words MQTT has for them.
    const std::tuple<std::string, std::string, std::string, int, std::string> cases[] = {
        {"GET", "/api/timers/6", "", 404, no_timer},
        {"GET", "/volume.html", "", 404, not_found},
        {"POST", "/", "", 405, no_method},
        {"DELETE", "/api/status", "", 405, no_method},
        {"PUT", "/api/settings", R"({"language": "Klingonisch"})", 400, mqtt_refusal("set/language", "Klingonisch")},
        {"POST", "/api/backup", "Timer9 = \r\n", 400, "1 fehlerhafte Zeile; nichts gesendet"},
    };
    for (const auto& [method, path, body, status, error] : cases) {
        SCOPED_TRACE(method + " " + path);
        const Answer a = call(method, path, body);
        EXPECT_EQ(a.reply.status, status) << a.reply.body;
        EXPECT_EQ(a.json.value("error", ""), error);
        EXPECT_EQ(a.json.value("ok", true), false);
    }
    EXPECT_EQ(sim.received(), received);

    // Lent to zendrill-cli: read on, nothing sent.
    const int loan = hold_loan();
    ASSERT_GE(loan, 0);
    EXPECT_TRUE(eventually([&] { return link_state() == "lent"; }, kWait));
    const Answer lent = call("PUT", "/api/ir", R"({"ir": "aus"})");
    EXPECT_EQ(lent.reply.status, 503);
    EXPECT_EQ(lent.json, error("Die Leitung ist an zendrill-cli verliehen; nichts gesendet"));
    close(loan);
    EXPECT_TRUE(eventually([&] { return link_state() == "online"; }, kWait));
    // The HTTP library had nothing to complain about.
    EXPECT_EQ(daemon.err().find("HTTP: "), std::string::npos) << daemon.err();
}

TEST_F(HttpProgramTest, ARefusalIs409AndSilenceIs504) {
    quiet_line();
    config["raw_commands"] = "on";
    ASSERT_NO_FATAL_FAILURE(start_sim({"--refuse-writes", "--silent-address", "1"}));
    ASSERT_NO_FATAL_FAILURE(start_daemon());
    ASSERT_NO_FATAL_FAILURE(wait_started());
    const Answer refused = call("PUT", "/api/timers/2", std::string(R"({"record": ")") + kTimer2 + "\"}");
    EXPECT_EQ(refused.reply.status, 409);
    EXPECT_NE(refused.json.value("error", "").find(kRefused), std::string::npos) << refused.reply.body;
    EXPECT_EQ(refused.rx.at(0), std::string("0E02") + kTimer2);

    const Answer silent = call("POST", "/api/send", R"({"line": "1X"})");
    EXPECT_EQ(silent.reply.status, 504);
    EXPECT_EQ(silent.json, error(u8"Rückmeldung: keine oder Timeout"));
    EXPECT_EQ(silent.rx.at(0), "1X");

    const Answer raw = call("POST", "/api/send", R"({"line": "0X"})");
    EXPECT_EQ(raw.reply.status, 200);
    EXPECT_EQ(raw.json["reply"], raw.traffic.reply_to("0X"));
    EXPECT_EQ(raw.rx, (std::vector<std::string>{"0X", "0X"}));  // the line, then the status read after it

    // A restore whose writes are refused ran, but did not succeed.
    const Answer restore = call("POST", "/api/backup", std::string("Timer2 = ") + kTimer2 + "\r\n");
    EXPECT_EQ(restore.reply.status, 200);
    EXPECT_EQ(restore.json["ok"], false) << restore.reply.body;
    ASSERT_EQ(restore.json["lines"].size(), 1u);
    EXPECT_EQ(restore.json["lines"][0]["ok"], false);
}

TEST_F(HttpProgramTest, WhileTheLinkIsDownChangesAre503) {
    ASSERT_NO_FATAL_FAILURE(start_sim({"--silent"}));
    ASSERT_NO_FATAL_FAILURE(start_daemon());
    ASSERT_TRUE(eventually([&] { return accepts_connections(http_port); }, kWait));
    EXPECT_EQ(link_state(), "offline");
    const Answer a = call("PUT", "/api/ir", R"({"ir": "aus"})");
    EXPECT_EQ(a.reply.status, 503);
    EXPECT_EQ(a.json, error(u8"Keine Verbindung zum Gerät; nichts gesendet"));
    EXPECT_EQ(occurrences(daemon.err(), "-> 0R"), 0u);
}

// The timer write's lines: the record, its read-back, then all five and the status.
std::vector<std::string> written(int n, const std::string& line) {
    const std::string t = "0C0" + std::to_string(n);
    return {line, t, "0C01", "0C02", "0C03", "0C04", "0C05", "0X"};
}

TEST_F(HttpProgramTest, EveryChangeReachesTheDeviceAsItsExactLineAndIsReadBack) {
    quiet_line();
    config["clock_sync"] = "off";  // the hour shift stays as sent
    ASSERT_NO_FATAL_FAILURE(start_sim({"--time", "120000", "--date", "150407", "--settings", "1200", "--ir", "0",
                                       "--timer", std::string("2=") + kTimer2}));
    ASSERT_NO_FATAL_FAILURE(start_daemon());
    ASSERT_NO_FATAL_FAILURE(wait_started());

    // Timer 3 from its fields, composed by the rule the editor uses; then from a record.
    const std::string weekdays = "W01111100050010063000071500";  // Mo-Fr 06:30-07:15, tuner 05, LS-A
    Answer a = call("PUT", "/api/timers/3", R"({"kind": "weekday", "days": ["Mo", "Di", "Mi", "Do", "Fr"],
        "source": "Tuner", "station": "05", "targets": ["LS-A"], "start": "06:30", "end": "07:15"})");
    EXPECT_EQ(a.reply.status, 200) << a.reply.body;
    EXPECT_EQ(a.rx, written(3, "0E03" + weekdays));
    EXPECT_EQ(a.json["record"], weekdays);
    EXPECT_EQ(a.json["summary"], "NR.3 Tage: Mo Di Mi Do Fr Zeit: 06:30 - 07:15 Uhr Quelle: Tuner 05 Ziel: LS-A");
    EXPECT_EQ(a.json["message"], "Timer 3: geschrieben");
    EXPECT_EQ(a.json["ok"], true);
    a = call("PUT", "/api/timers/3", std::string(R"({"record": ")") + kTimer3 + "\"}");
    EXPECT_EQ(a.reply.status, 200) << a.reply.body;
    EXPECT_EQ(a.rx, written(3, std::string("0E03") + kTimer3));
    EXPECT_EQ(a.json["record"], kTimer3);
    EXPECT_EQ(a.json["station_name"], u8"Südwest 3");

    // From the timers in memory: the week ahead and the calendar feed.
    const Json week = get("/api/schedule?days=7");
    ASSERT_GE(week["entries"].size(), 2u) << week;  // Mo, We, Fr: one may be over today
    std::string previous;
    for (const Json& e : week["entries"]) {
        EXPECT_EQ(e["timer"], 2);
        EXPECT_LT(previous, e["start"].get<std::string>());
        EXPECT_EQ(e["end"].get<std::string>().substr(11), "07:15");
        previous = e["start"];
    }
    a = call("GET", "/api/schedule.ics");
    EXPECT_EQ(a.reply.status, 200);
    EXPECT_EQ(a.reply.header("Content-Type").rfind("text/calendar", 0), 0u);
    EXPECT_EQ(occurrences(a.reply.body, "BEGIN:VEVENT"), 2u) << a.reply.body;
    EXPECT_EQ(occurrences(a.reply.body, "RRULE:FREQ=WEEKLY"), 1u) << a.reply.body;
    EXPECT_TRUE(a.rx.empty());

    // Two settings in one line; the IR receiver; each answered with the status read back.
    a = call("PUT", "/api/settings", R"({"language": "Englisch", "timer": "aus"})");
    EXPECT_EQ(a.reply.status, 200) << a.reply.body;
    EXPECT_EQ(a.rx, (std::vector<std::string>{"0S0210", "0X"}));
    EXPECT_EQ(a.json["settings"], "0210");
    EXPECT_EQ(a.json["language"], "Englisch");
    // A change answers with the status record the device sent last.
    EXPECT_EQ(a.json["record"], a.traffic.last_reply("0X:"));
    a = call("PUT", "/api/ir", R"({"ir": "aus"})");
    EXPECT_EQ(a.reply.status, 200) << a.reply.body;
    EXPECT_EQ(a.rx, (std::vector<std::string>{"0R1", "0X"}));
    EXPECT_EQ(a.json["ir"], "aus");
    EXPECT_EQ(a.json["record"], a.traffic.last_reply("0X:"));

    // The device's own time an hour on; then the host's time.
    a = call("POST", "/api/clock/shift", R"({"hours": 1})");
    EXPECT_EQ(a.reply.status, 200) << a.reply.body;
    ASSERT_EQ(a.rx.size(), 3u);
    EXPECT_EQ(a.rx[1].substr(0, 4), "0T13");
    EXPECT_EQ(a.json["time"].get<std::string>().substr(0, 3), "13:");
    EXPECT_EQ(a.json["record"], a.traffic.last_reply("0X:"));
    a = call("POST", "/api/clock/sync");
    EXPECT_EQ(a.reply.status, 200) << a.reply.body;
    const std::tm now = local_tm(std::time(nullptr));
    ASSERT_EQ(a.rx.size(), 3u);
    EXPECT_LE(day_seconds_apart(a.rx[0].substr(2), hhmmss(now)), 3) << a.rx[0];
    EXPECT_EQ(a.rx[1], "0D" + ddmmyy(now));
    EXPECT_EQ(a.rx[2], "0X");
    ASSERT_TRUE(a.json["drift_s"].is_number_integer()) << a.reply.body;
    EXPECT_LE(std::labs(a.json["drift_s"].get<long>()), 2);

    a = call("DELETE", "/api/timers/3");
    EXPECT_EQ(a.reply.status, 200) << a.reply.body;
    EXPECT_EQ(a.rx, written(3, "0E03E"));
    EXPECT_EQ(a.json["state"], "empty");
    a = call("POST", "/api/timers/2/test");
    EXPECT_EQ(a.reply.status, 200) << a.reply.body;
    EXPECT_EQ(a.rx, (std::vector<std::string>{"0C02", std::string("0V02") + kTimer2, "0X"}));

    // The backup: what zendrill-cli exports, its comment line aside.
    const Answer backup = call("GET", "/api/backup");
    EXPECT_EQ(backup.reply.status, 200);
    EXPECT_EQ(backup.reply.header("Content-Disposition").rfind("attachment", 0), 0u);
    std::size_t f = watch->count();
    const CliRun exported = cli({"--port", link(), "timers", "export", "-"});
    ASSERT_EQ(exported.status, 0) << exported.err;
    const auto without_comment = [](const std::string& text) { return text.substr(text.find("\r\n") + 2); };
    EXPECT_EQ(without_comment(backup.reply.body), without_comment(exported.out));
    EXPECT_EQ(without_comment(exported.out), std::string("B203Modus = 0210\r\nTimer1 = \r\nTimer2 = ") + kTimer2 +
                                                 "\r\nTimer3 = \r\nTimer4 = \r\nTimer5 = \r\n");
    ASSERT_TRUE(next("timer/5", f)) << "the line never came back";  // read again after the loan

    const std::vector<std::string> commands = {"0S0210", "0E01E", std::string("0E02") + kTimer2, "0E03E", "0E04E",
                                               "0E05E"};
    a = call("POST", "/api/backup?dry_run=1", backup.reply.body);
    EXPECT_EQ(a.reply.status, 200) << a.reply.body;
    Json dry = Json::array();
    for (const std::string& c : commands) dry.push_back({{"command", c}, {"ok", nullptr}, {"result", nullptr}});
    // Each line's words are the in-process tests' matter.
    for (auto& line : a.json["lines"]) line.erase("text");
    EXPECT_EQ(a.json, Json({{"ok", true}, {"dry_run", true}, {"lines", dry}}));
    EXPECT_TRUE(a.rx.empty());
    a = call("POST", "/api/backup", backup.reply.body);
    EXPECT_EQ(a.reply.status, 200) << a.reply.body;
    EXPECT_EQ(a.json["ok"], true);
    ASSERT_EQ(a.json["lines"].size(), commands.size()) << a.reply.body;
    std::vector<std::string> sent;
    for (const std::string& line : a.rx)
        if (line.rfind("0S", 0) == 0 || line.rfind("0E", 0) == 0) sent.push_back(line);
    EXPECT_EQ(sent, commands);
    for (std::size_t i = 0; i < commands.size(); ++i) {
        EXPECT_EQ(a.json["lines"][i]["command"], commands[i]);
        EXPECT_EQ(a.json["lines"][i]["ok"], true) << a.json["lines"][i];
    }
}

TEST_F(HttpProgramTest, TheEventStreamShowsWhatMqttAndTheCliChange) {
    quiet_line();
    ASSERT_NO_FATAL_FAILURE(start_sim({"--ir", "0", "--timer", std::string("2=") + kTimer2}));
    ASSERT_NO_FATAL_FAILURE(start_daemon());
    ASSERT_NO_FATAL_FAILURE(wait_started());
    EventStream stream(http_port, request("GET", "/api/events"), kWait);
    EXPECT_EQ(stream.head().status, 200);
    EXPECT_EQ(stream.head().header("Content-Type"), "text/event-stream; charset=utf-8");
    ASSERT_TRUE(stream.wait([](const std::vector<ServerEvent>& e) { return e.size() >= 7; }, kWait));
    const auto& first = stream.events();
    EXPECT_EQ(first[0].event, "link");
    EXPECT_EQ(parsed(first[0].data), Json({{"link", "online"}}));
    EXPECT_EQ(first[1].event, "state");
    EXPECT_EQ(parsed(first[1].data), get("/api/status"));
    for (int n = 1; n <= 5; ++n) {
        EXPECT_EQ(first[static_cast<std::size_t>(n) + 1].event, "timer");
        EXPECT_EQ(parsed(first[static_cast<std::size_t>(n) + 1].data), get("/api/timers/" + std::to_string(n)));
    }

    // Home Assistant switches the IR receiver off.
    const auto seen = [&](const std::string& event, const std::function<bool(const Json&)>& match) {
        return [&, event, match](const std::vector<ServerEvent>& all) {
            for (std::size_t i = 7; i < all.size(); ++i)
                if (all[i].event == event && match(parsed(all[i].data))) return true;
            return false;
        };
    };
    watch->publish(topic("set/ir"), "OFF");
    EXPECT_TRUE(
        stream.wait(seen("event", [](const Json& j) { return j.value("event_type", "") == "ir_switched"; }), kWait));
    EXPECT_TRUE(stream.wait(seen("state", [](const Json& j) { return j.value("ir", "") == "aus"; }), kWait));

    // zendrill-cli borrows the line and gives it back.
    const std::size_t before = stream.events().size();
    ASSERT_EQ(cli({"--port", link(), "ir", "on"}).status, 0);
    EXPECT_TRUE(stream.wait(
        [&](const std::vector<ServerEvent>& all) {
            std::string links;
            bool ir_on_after = false;
            for (std::size_t i = before; i < all.size(); ++i) {
                if (all[i].event == "link") links += parsed(all[i].data).value("link", "") + " ";
                if (links == "lent online " && all[i].event == "state") ir_on_after = parsed(all[i].data)["ir"] == "ein";
            }
            return links == "lent online " && ir_on_after;
        },
        kWait));

    // The journal holds it all in words, with the door each change came through.
    EXPECT_TRUE(stream.wait(seen("history", [](const Json& j) { return j.value("newest", 0) > 0; }), kWait));
    const auto texts = [&] {
        std::vector<std::string> out;
        const Json page = get("/api/history?limit=10");
        for (const Json& e : page["entries"]) out.push_back(e["text"].get<std::string>());
        return out;
    };
    ASSERT_TRUE(eventually([&] { return texts().size() >= 5; }, kWait));
    const std::vector<std::string> expected = {
        u8"IR-Empfänger eingeschaltet (am Gerät oder während einer Leihe geändert)",
        u8"Leitung von zendrill-cli zurück",
        u8"Leitung an zendrill-cli verliehen",
        u8"IR-Empfänger ausgeschaltet (Home Assistant)",
    };
    const std::vector<std::string> newest = texts();
    EXPECT_EQ(std::vector<std::string>(newest.begin(), newest.begin() + 4), expected);
    EXPECT_EQ(newest.back().substr(0, 10), "zendrilld ");

    // Readers that come and go, more than may be open at once: each leaving
    // frees its place then, not at the next keep-alive 15 s later.
    for (std::size_t i = 0; i < kMaxStreams + 8; ++i) {
        EventStream passing(http_port, request("GET", "/api/events"), kWait);
        ASSERT_EQ(passing.head().status, 200) << "reader " << i;
        ASSERT_TRUE(passing.wait([](const std::vector<ServerEvent>& e) { return e.size() >= 7; }, kWait)) << i;
    }
}

// One owner's journey through stops and starts: a password file a Windows
// editor saved, a login that outlasts the restart, a stop while a login is
// held in its wait, a logout that ends the session's stream, a changed
// password that ends the rest, and a link planted where the session file
// is written.
TEST_F(HttpProgramTest, LoginsOutlastARestartAndAStopAnswersTheLoginItHolds) {
    quiet_line();
    const std::string password_file = dir + "/http-password";
    write_text(password_file, "\xEF\xBB\xBF" + std::string(kPassword) + "\r\n");
    chmod(password_file.c_str(), 0600);
    config["http_password_file"] = password_file;
    const std::string sessions = dir + "/http-sessions";
    config["http_session_file"] = sessions;
    ASSERT_NO_FATAL_FAILURE(start_sim({}));
    ASSERT_NO_FATAL_FAILURE(start_daemon());
    ASSERT_NO_FATAL_FAILURE(wait_started());
    const auto login = [&](const char* password) {
        const HttpReply in = send(request("POST", "/api/login", std::string(R"({"password": ")") + password + "\"}"));
        const std::string cookie = in.header("Set-Cookie");
        return std::make_pair(in.status, "Cookie: " + cookie.substr(0, cookie.find(';')) + "\r\n");
    };
    const auto status_with = [&](const std::string& cookie) { return send(request("GET", "/api/status", "", cookie)).status; };
    const auto [first_status, first] = login(kPassword);
    ASSERT_EQ(first_status, 204);
    struct stat st {};
    ASSERT_EQ(lstat(sessions.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Two wrong passwords; a third is held in its wait when SIGTERM comes.
    EXPECT_EQ(login("falsch").first, 401);
    EXPECT_EQ(login("falsch").first, 401);
    const int held = connect_from("127.0.0.1", http_port);
    const std::string third = request("POST", "/api/login", R"({"password": "falsch"})");
    ASSERT_EQ(write(held, third.data(), third.size()), static_cast<ssize_t>(third.size()));
    EXPECT_EQ(reply_on(held, milliseconds(300)).status, 0) << "the third is held";
    std::size_t from = watch->count();
    EXPECT_EQ(daemon.stop(SIGTERM, seconds(10)), 0);
    const HttpReply stopped = reply_on(held, kWait);
    close(held);
    EXPECT_EQ(stopped.status, 503);
    EXPECT_EQ(Json::parse(stopped.body, nullptr, false), error("zendrilld wird beendet"));
    std::size_t f = from;
    EXPECT_TRUE(next_with("link", "offline", f));
    f = from;
    EXPECT_TRUE(next_with("bridge", "offline", f));

    // Started again, the login holds; its logout ends its stream at once.
    from = watch->count();
    ASSERT_NO_FATAL_FAILURE(start_daemon());
    ASSERT_NO_FATAL_FAILURE(wait_started(from));
    EXPECT_EQ(status_with(first), 200);
    const auto [second_status, second] = login(kPassword);
    ASSERT_EQ(second_status, 204);
    {
        // Read raw: the stream's whole reply is there once it has ended.
        const int stream = connect_from("127.0.0.1", http_port);
        const std::string ask = request("GET", "/api/events", "", first);
        ASSERT_EQ(write(stream, ask.data(), ask.size()), static_cast<ssize_t>(ask.size()));
        pollfd running{stream, POLLIN, 0};
        ASSERT_EQ(poll(&running, 1, 20000), 1) << "the stream runs";
        EXPECT_EQ(send(request("POST", "/api/logout", "", first)).status, 204);
        const auto t = Steady::now();
        const HttpReply ended = reply_on(stream, kWait);
        close(stream);
        EXPECT_EQ(ended.status, 200);
        EXPECT_NE(ended.body.find("event: state"), std::string::npos);
        EXPECT_LT(Steady::now() - t, seconds(5)) << "the stream outlived its logout";
    }
    EXPECT_EQ(status_with(first), 401);
    EXPECT_EQ(status_with(second), 200);

    // A new password ends every login; a link planted where the file is
    // written is replaced, not followed.
    EXPECT_EQ(daemon.stop(SIGTERM, seconds(10)), 0);
    write_text(password_file, "anders\n");
    const std::string victim = dir + "/victim";
    write_text(victim, "unberührt");
    ASSERT_EQ(symlink(victim.c_str(), (sessions + ".neu").c_str()), 0);
    from = watch->count();
    ASSERT_NO_FATAL_FAILURE(start_daemon());
    ASSERT_NO_FATAL_FAILURE(wait_started(from));
    EXPECT_EQ(status_with(second), 401);
    EXPECT_EQ(login("anders").first, 204);
    EXPECT_EQ(read_text(victim), "unberührt");
    ASSERT_EQ(lstat(sessions.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(daemon.err().find("MHD_stop_daemon"), std::string::npos);
}

// Listening on every address without http_hosts: the address a request
// arrived on is answered, and the start line names the machine's addresses.
TEST_F(HttpProgramTest, OnAnyAddressTheAddressARequestArrivedOnIsAnswered) {
    quiet_line();
    use_password();
    config["http_listen"] = "0.0.0.0:" + std::to_string(http_port);
    ASSERT_NO_FATAL_FAILURE(start_sim({}));
    ASSERT_NO_FATAL_FAILURE(start_daemon());
    ASSERT_NO_FATAL_FAILURE(wait_started());
    const std::string url = "http://127.0.0.1:" + std::to_string(http_port) + "/";
    ASSERT_TRUE(daemon.wait_err("Web-Seite auf ", kWait));
    EXPECT_TRUE(eventually([&] { return daemon.err().find(url) != std::string::npos; }, kWait)) << url;
    EXPECT_EQ(daemon.err().find("http://0.0.0.0:"), std::string::npos);
    EXPECT_EQ(send(request("GET", "/api/status", "", kBasic)).status, 200);
    EXPECT_EQ(send(request("GET", "/api/status", "", "Host: 127.0.0.2:" + std::to_string(http_port) + "\r\n" + kBasic)).status,
              403);
    EXPECT_EQ(send(request("GET", "/api/status", "", std::string("Host: evil.example\r\n") + kBasic)).status, 403);
}

// 200 connections from two addresses, each with a request begun and never
// ended: the owner's page loads all the same. Each address has a share of
// the connections, a whole request beyond it gets 503 at once, a request
// head has to be whole 10 s after the connect however it trickles, and one
// address holds only two logins in their wait.
TEST_F(HttpProgramTest, HalfOpenConnectionsLeaveThePageToTheOwner) {
    quiet_line();
    use_password();
    ASSERT_NO_FATAL_FAILURE(start_sim({}));
    ASSERT_NO_FATAL_FAILURE(start_daemon());
    ASSERT_NO_FATAL_FAILURE(wait_started());
    const std::string begun = "GET / HTTP/1.1\r\nHost: " + host() + "\r\n";
    std::vector<int> half_open;
    for (int i = 0; i < 200; ++i) {
        const int fd = connect_from(i % 2 ? "127.0.0.2" : "127.0.0.3", http_port);
        ASSERT_GE(fd, 0);
        (void)!write(fd, begun.data(), begun.size());
        half_open.push_back(fd);
    }
    const auto t = Steady::now();
    // As a browser asks: compressed, and again with the tag it kept.
    const HttpReply page = send(request("GET", "/", "", "Accept-Encoding: gzip, deflate, br\r\n"));
    const HttpReply status = send(request("GET", "/api/status", "", kBasic));
    const HttpReply again = send(request(
        "GET", "/", "", "Accept-Encoding: gzip, deflate, br\r\nIf-None-Match: " + page.header("ETag") + "\r\n"));
    const auto took = std::chrono::duration_cast<milliseconds>(Steady::now() - t).count();
    std::cout << "[ figure   ] the page, the status and the page again under 200 half-open connections: " << took
              << " ms\n";
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.header("Content-Encoding"), "gzip");
    EXPECT_EQ(page.header("Vary"), "Accept-Encoding");
    EXPECT_EQ(page.header("Cache-Control"), "no-cache");
    EXPECT_EQ(page.body.substr(0, 2), "\x1f\x8b");
    EXPECT_EQ(status.status, 200);
    EXPECT_EQ(status.header("Cache-Control"), "no-store");
    EXPECT_EQ(again.status, 304);
    EXPECT_EQ(again.body, "");
    EXPECT_EQ(again.header("ETag"), page.header("ETag"));
    EXPECT_LT(took, 5000);

    // A share of 16 from one address; beyond it a whole request gets 503.
    std::vector<int> share;
    for (int i = 0; i < 16; ++i) share.push_back(connect_from("127.0.0.4", http_port));
    for (int fd : share) (void)!write(fd, begun.data(), begun.size());
    const int beyond = connect_from("127.0.0.4", http_port);
    const std::string whole = request("GET", "/");
    ASSERT_EQ(write(beyond, whole.data(), whole.size()), static_cast<ssize_t>(whole.size()));
    const HttpReply busy = reply_on(beyond, seconds(2));
    close(beyond);
    EXPECT_EQ(busy.status, 503);
    EXPECT_EQ(Json::parse(busy.body, nullptr, false), error("Zu viele Anfragen von dieser Adresse"));

    // Two logins of one address held in their wait; a third is told at once.
    {
        HttpConnection c(http_port);
        EXPECT_EQ(c.exchange(request("POST", "/api/login", R"({"password": "falsch"})"), kWait).status, 401);
    }
    std::vector<int> held;
    const std::string wrong = request("POST", "/api/login", R"({"password": "falsch"})");
    for (int i = 0; i < 2; ++i) {
        held.push_back(connect_from("127.0.0.1", http_port));
        (void)!write(held.back(), wrong.data(), wrong.size());
    }
    EXPECT_EQ(reply_on(held.back(), milliseconds(200)).status, 0) << "held";
    const int third = connect_from("127.0.0.1", http_port);
    (void)!write(third, wrong.data(), wrong.size());
    const HttpReply told = reply_on(third, milliseconds(500));
    close(third);
    EXPECT_EQ(told.status, 503);
    for (int fd : held) {
        EXPECT_EQ(reply_on(fd, kWait).status, 401);
        close(fd);
    }

    // Trickling a header line a second keeps none of them past 10 s.
    const auto cut_from = Steady::now();
    std::size_t open = half_open.size() + share.size();
    std::vector<int> all = half_open;
    all.insert(all.end(), share.begin(), share.end());
    std::vector<bool> gone(all.size(), false);
    while (open > 0 && Steady::now() - cut_from < seconds(20)) {
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (gone[i]) continue;
            if (closed_within(all[i], milliseconds(0)) || write(all[i], "X-A: b\r\n", 8) < 0) {
                gone[i] = true;
                --open;
            }
        }
        pollfd p{all[0], POLLIN, 0};
        poll(&p, 1, 1000);  // the trickle's pace
    }
    std::cout << "[ figure   ] every half-open connection closed after "
              << std::chrono::duration_cast<milliseconds>(Steady::now() - cut_from).count() << " ms\n";
    EXPECT_EQ(open, 0u);
    for (int fd : all) close(fd);
}

// A journal file that cannot be made: one line in the log, the reason on
// the page, and the device's work goes on.
TEST_F(HttpProgramTest, AJournalThatCannotBeWrittenLeavesTheRestRunning) {
    quiet_line();
    write_text(dir + "/not-a-folder", "");
    config["journal_file"] = dir + "/not-a-folder/journal.db";
    ASSERT_NO_FATAL_FAILURE(start_sim({"--ir", "0"}));
    ASSERT_NO_FATAL_FAILURE(start_daemon());
    ASSERT_NO_FATAL_FAILURE(wait_started());
    const HttpReply h = send(request("GET", "/api/history"));
    EXPECT_EQ(h.status, 503);
    EXPECT_EQ(parsed(h.body).value("error", ""), u8"Verlauf nicht verfügbar: ein Teil des Pfades ist kein Verzeichnis");
    watch->publish(topic("set/ir"), "OFF");
    std::size_t from = 0;
    EXPECT_TRUE(next_where("state", from, [](const Message& m) { return parsed(m.payload)["ir"] == "aus"; }));
    EXPECT_EQ(occurrences(daemon.err(), "Verlauf nicht verf"), 1u) << daemon.err();
}

}  // namespace
}  // namespace zd::test

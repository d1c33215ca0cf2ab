// A minimal X session manager (the XSMP protocol through libSM and libICE)
// for the end-to-end test of the session's end: it listens, prints the
// network ids that SESSION_MANAGER must name, and then reports what its
// clients do and carries out the commands read from standard input, one a
// line:
//   save local|global shutdown|checkpoint   SaveYourself to every client
//   die                                     Die to every client
//   quit                                    ends the manager
// Reports on standard output, one a line: "listening <ids>", "registered",
// "save-yourself-done <0|1>", "interact-request", "phase2-request",
// "closed", "gone" (a connection ended without a close).
#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One client that has opened the SM protocol. NewClient allocates it; CloseConnection or the
// "gone" branch in main deletes it.
struct Client {
    SmsConn sms = nullptr;
    IceConn ice = nullptr;
};

// Filled in main once the ICE handshake is accepted, so a connection is listed here before it has
// an entry in clients, and may never get one.
std::vector<IceConn> connections;   // accepted ICE connections
std::vector<Client*> clients;       // clients that opened the SM protocol

// Flushes after each line because stdout is fully buffered when it is a pipe, and a waiting reader
// would otherwise not see the report.
void Say(const char* text)
{
    std::printf("%s\n", text);
    std::fflush(stdout);
}

// Serves both SmsInitialize and the listeners: a client that presents no authentication cookie is
// still let in by host.
Bool AllowAnyHost(char*) { return True; }

// The previous id is ignored, so each registration gets a newly generated one. Returning 0 tells
// libSM that the registration is refused.
Status RegisterClient(SmsConn sms, SmPointer, char*)
{
    char* id = SmsGenerateClientID(sms);
    if (id == nullptr) return 0;
    const Status status = SmsRegisterClientReply(sms, id);
    std::free(id);
    Say("registered");
    return status;
}

void InteractRequest(SmsConn sms, SmPointer, int)
{
    Say("interact-request");
    SmsInteract(sms);
}
// The manager keeps no interaction state, so the end of one changes nothing.
void InteractDone(SmsConn, SmPointer, Bool) {}
// Requests from clients start no save; only the "save" command does.
void SaveYourselfRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}
// The go-ahead is sent on the spot, without waiting for the first phase of the other clients.
void Phase2Request(SmsConn sms, SmPointer)
{
    Say("phase2-request");
    SmsSaveYourselfPhase2(sms);
}
// SaveComplete goes to this client alone and follows a failed save too; only the printed digit
// tells the two apart.
void SaveYourselfDone(SmsConn sms, SmPointer, Bool success)
{
    std::printf("save-yourself-done %d\n", success ? 1 : 0);
    std::fflush(stdout);
    SmsSaveComplete(sms);
}
void CloseConnection(SmsConn sms, SmPointer data, int count, char** reasons)
{
    Say("closed");
    SmFreeReasons(count, reasons);
    auto* client = static_cast<Client*>(data);
    for (size_t i = 0; i < clients.size(); ++i)
        if (clients[i] == client) clients.erase(clients.begin() + long(i));
    // Fetched before SmsCleanUp, which frees sms and would leave no way to reach the ICE
    // connection.
    IceConn ice = SmsGetIceConnection(sms);
    SmsCleanUp(sms);
    for (size_t i = 0; i < connections.size(); ++i)
        if (connections[i] == ice) connections.erase(connections.begin() + long(i));
    // Without negotiation IceCloseConnection does not first ask the peer whether it agrees to
    // close.
    IceSetShutdownNegotiation(ice, False);
    IceCloseConnection(ice);
    delete client;
}
// libSM hands the properties over to the callback, which must free each one and then the array.
// Nothing is stored, which is why GetProperties answers with an empty list.
void SetProperties(SmsConn, SmPointer, int count, SmProp** properties)
{
    for (int i = 0; i < count; ++i) SmFreeProperty(properties[i]);
    std::free(properties);
}
void DeleteProperties(SmsConn, SmPointer, int count, char** names)
{
    for (int i = 0; i < count; ++i) std::free(names[i]);
    std::free(names);
}
void GetProperties(SmsConn sms, SmPointer) { SmsReturnProperties(sms, 0, nullptr); }

// Called by libSM when a client opens the SM protocol on an accepted connection. A callback counts
// only if its bit is in the mask, so a new one needs both. The manager_data pointer comes back as
// the SmPointer argument; only CloseConnection uses it.
Status NewClient(SmsConn sms, SmPointer, unsigned long* mask, SmsCallbacks* callbacks, char**)
{
    auto* client = new Client;
    client->sms = sms;
    client->ice = SmsGetIceConnection(sms);
    clients.push_back(client);
    std::memset(callbacks, 0, sizeof *callbacks);
    callbacks->register_client.callback = RegisterClient;
    callbacks->register_client.manager_data = client;
    callbacks->interact_request.callback = InteractRequest;
    callbacks->interact_request.manager_data = client;
    callbacks->interact_done.callback = InteractDone;
    callbacks->interact_done.manager_data = client;
    callbacks->save_yourself_request.callback = SaveYourselfRequest;
    callbacks->save_yourself_request.manager_data = client;
    callbacks->save_yourself_phase2_request.callback = Phase2Request;
    callbacks->save_yourself_phase2_request.manager_data = client;
    callbacks->save_yourself_done.callback = SaveYourselfDone;
    callbacks->save_yourself_done.manager_data = client;
    callbacks->close_connection.callback = CloseConnection;
    callbacks->close_connection.manager_data = client;
    callbacks->set_properties.callback = SetProperties;
    callbacks->set_properties.manager_data = client;
    callbacks->delete_properties.callback = DeleteProperties;
    callbacks->delete_properties.manager_data = client;
    callbacks->get_properties.callback = GetProperties;
    callbacks->get_properties.manager_data = client;
    *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
            SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask | SmsSaveYourselfDoneProcMask |
            SmsCloseConnectionProcMask | SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask |
            SmsGetPropertiesProcMask;
    return 1;
}

// "save global shutdown" gives SmSaveGlobal and True; "save local checkpoint" gives SmSaveLocal
// and False, the values used whenever the words "global" and "shutdown" are absent. An unknown
// line sends nothing.
void Command(const std::string& line)
{
    if (line.rfind("save ", 0) == 0) {
        const int type = line.find("global") != std::string::npos ? SmSaveGlobal : SmSaveLocal;
        const Bool shutdown = line.find("shutdown") != std::string::npos ? True : False;
        for (Client* client : clients) SmsSaveYourself(client->sms, type, shutdown, SmInteractStyleNone, False);
    } else if (line == "die") {
        for (Client* client : clients) SmsDie(client->sms);
    }
    // Pushes out whatever libICE still buffers before main goes back to waiting in poll.
    for (IceConn ice : connections) IceFlush(ice);
}

}  // namespace

// A client that goes away is reported as "gone", it does not end the manager.
void IgnoreIOError(IceConn) {}

// Returns 0 on "quit" or at the end of standard input, and 1 when setup fails or nothing happens
// for 30 seconds.
int main()
{
    // With a handler that returns, a broken connection shows up as IceProcessMessagesIOError in
    // the loop below.
    IceSetIOErrorHandler(IgnoreIOError);
    char error[256] = "";
    if (!SmsInitialize("vesk-test", "1.0", NewClient, nullptr, AllowAnyHost, sizeof error, error)) {
        std::fprintf(stderr, "SmsInitialize: %s\n", error);
        return 1;
    }
    int count = 0;
    IceListenObj* listeners = nullptr;
    if (!IceListenForConnections(&count, &listeners, sizeof error, error) || count == 0) {
        std::fprintf(stderr, "IceListenForConnections: %s\n", error);
        return 1;
    }
    for (int i = 0; i < count; ++i) IceSetHostBasedAuthProc(listeners[i], AllowAnyHost);
    char* ids = IceComposeNetworkIdList(count, listeners);
    std::printf("listening %s\n", ids);
    std::fflush(stdout);
    std::free(ids);

    std::string input;
    for (;;) {
        // Rebuilt each round in a fixed order: standard input at 0, the listeners from 1, then the
        // connections. With two listeners, open[0] is at index 3.
        std::vector<pollfd> fds;
        fds.push_back({STDIN_FILENO, POLLIN, 0});
        for (int i = 0; i < count; ++i) fds.push_back({IceGetListenConnectionNumber(listeners[i]), POLLIN, 0});
        // A copy, because accepting and closing change connections during the round while the
        // indices into fds must keep matching.
        const std::vector<IceConn> open = connections;
        for (IceConn ice : open) fds.push_back({IceConnectionNumber(ice), POLLIN, 0});
        // The limit applies to each wait, so any activity starts it again.
        if (poll(fds.data(), fds.size(), 30000) <= 0) {
            std::fprintf(stderr, "no activity for 30 s: ending\n");
            return 1;
        }
        // A closed pipe may raise POLLHUP alone; read then returns 0 and the manager ends.
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            char buffer[256];
            const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
            if (got <= 0) return 0;
            input.append(buffer, size_t(got));
            // One read may bring several lines or part of one. "die\nqu" runs "die" and keeps "qu"
            // in input until the rest arrives.
            for (size_t end; (end = input.find('\n')) != std::string::npos;) {
                const std::string line = input.substr(0, end);
                input.erase(0, end + 1);
                if (line == "quit") return 0;
                Command(line);
            }
        }
        for (int i = 0; i < count; ++i) {
            if (!(fds[size_t(1 + i)].revents & POLLIN)) continue;
            IceAcceptStatus status;
            IceConn ice = IceAcceptConnection(listeners[i], &status);
            if (ice == nullptr) continue;
            IceConnectStatus state;
            // Carries the handshake to its end. On an I/O error state is still IceConnectPending,
            // so the connection is closed below and not listed.
            while ((state = IceConnectionStatus(ice)) == IceConnectPending)
                if (IceProcessMessages(ice, nullptr, nullptr) == IceProcessMessagesIOError) break;
            if (state == IceConnectAccepted)
                connections.push_back(ice);
            else
                IceCloseConnection(ice);
        }
        for (size_t k = 0; k < open.size(); ++k) {
            if (!(fds[size_t(1 + count) + k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            IceConn ice = open[k];
            bool known = false;
            for (IceConn c : connections) known = known || c == ice;
            if (!known) continue;   // closed by a callback in this round
            // CloseConnection may run inside this call and release ice. The result is then not an
            // I/O error, so the cleanup below is not done a second time.
            if (IceProcessMessages(ice, nullptr, nullptr) == IceProcessMessagesIOError) {
                Say("gone");
                // A connection lost before the SM protocol was opened matches no client and is
                // only closed. The SM side is cleaned up first, while its ICE connection still
                // exists.
                for (size_t i = 0; i < clients.size(); ++i)
                    if (clients[i]->ice == ice) {
                        SmsCleanUp(clients[i]->sms);
                        delete clients[i];
                        clients.erase(clients.begin() + long(i));
                        break;
                    }
                for (size_t i = 0; i < connections.size(); ++i)
                    if (connections[i] == ice) connections.erase(connections.begin() + long(i));
                IceSetShutdownNegotiation(ice, False);
                IceCloseConnection(ice);
            }
        }
    }
}

/* The infinote side of the side-by-side benchmark: a libinfinity 0.7 client
 * of infinoted, printing the same figures, in the same "key value" lines, as
 * bench_open_client prints for Merovix (run.sh reads both).
 *
 *   inf_client store ROOT NAME SOURCE
 *       writes SOURCE as the text document NAME into infinoted's root folder
 *       ROOT, with the library's own storage code, so the server reads it as
 *       one of its own documents.
 *   inf_client open HOST PORT NAME COUNT [SERVER_PID]
 *       subscribes to NAME COUNT times, one after the other; each time from
 *       the request until the whole text is synchronised into the local
 *       buffer (the session is running), then unsubscribes.
 *   inf_client flood-read HOST PORT NAME COUNT [SERVER_PID]
 *       subscribes and counts the changes of others until COUNT came, the
 *       connection closed, or 120 s passed without a change.
 *   inf_client flood-write HOST PORT NAME COUNT
 *       subscribes, joins as a user, and makes COUNT one-character changes
 *       (insert and erase in turn at the start) as fast as it can.
 *
 * Bytes on the wire are what the kernel counted on the client's socket
 * (TCP_INFO), server memory is the server's VmRSS read from /proc. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <dirent.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <libinfinity/client/infc-browser.h>
#include <libinfinity/common/inf-init.h>
#include <libinfinity/common/inf-ip-address.h>
#include <libinfinity/common/inf-standalone-io.h>
#include <libinfinity/common/inf-tcp-connection.h>
#include <libinfinity/common/inf-request-result.h>
#include <libinfinity/common/inf-user-table.h>
#include <libinfinity/common/inf-xmpp-connection.h>
#include <libinfinity/server/infd-filesystem-storage.h>
#include <libinftext/inf-text-default-buffer.h>
#include <libinftext/inf-text-filesystem-format.h>
#include <libinftext/inf-text-session.h>
#include <libinftext/inf-text-user.h>

static double now_s(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static void die(const char* what, const GError* error) {
  fprintf(stderr, "inf_client: %s%s%s\n", what, error ? ": " : "", error ? error->message : "");
  exit(1);
}

/* Resident size of the server in KiB; 0 when no pid was given. */
static long server_rss_kb(long pid) {
  if (pid <= 0) return 0;
  char path[64], key[64];
  snprintf(path, sizeof path, "/proc/%ld/status", pid);
  FILE* f = fopen(path, "r");
  if (!f) return 0;
  long kb = 0;
  char line[256];
  while (fgets(line, sizeof line, f))
    if (sscanf(line, "%63s %ld", key, &kb) == 2 && strcmp(key, "VmRSS:") == 0) break;
  fclose(f);
  return kb;
}

/* Bytes received so far on this process's TCP socket to the given port. */
static unsigned long long wire_bytes_in(int port) {
  DIR* dir = opendir("/proc/self/fd");
  unsigned long long total = 0;
  struct dirent* entry;
  while (dir && (entry = readdir(dir))) {
    const int fd = atoi(entry->d_name);
    struct sockaddr_in peer;
    socklen_t size = sizeof peer;
    if (entry->d_name[0] == '.' || getpeername(fd, (struct sockaddr*)&peer, &size) != 0) continue;
    if (peer.sin_family != AF_INET || ntohs(peer.sin_port) != port) continue;
    struct tcp_info info;
    socklen_t infoSize = sizeof info;
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &infoSize) == 0) total += info.tcpi_bytes_received;
  }
  if (dir) closedir(dir);
  return total;
}

/* ---- One connection to the server, driven step by step ------------------ */

typedef struct {
  InfStandaloneIo* io;
  InfCommunicationManager* manager;
  InfXmppConnection* xmpp;
  InfcBrowser* browser;
  InfBrowserIter document;
  gboolean found, explored, failed;
  InfSessionProxy* proxy; /* of the open document, while subscribed */
  InfUser* user;          /* joined in flood-write */
  long remote_changes;
  double first_change, last_change;
} Client;

/* Runs the loop until *flag or the time is up; false on time out. */
static gboolean run_until(Client* c, const gboolean* flag, double seconds) {
  const double end = now_s() + seconds;
  while (!*flag && !c->failed && now_s() < end) inf_standalone_io_iteration_timeout(c->io, 50);
  return *flag;
}

static InfSession* new_text_session(InfIo* io, InfCommunicationManager* manager, InfSessionStatus status,
                                    InfCommunicationGroup* group, InfXmlConnection* connection,
                                    const char* path, gpointer data) {
  (void)path;
  (void)data;
  InfTextBuffer* buffer = INF_TEXT_BUFFER(inf_text_default_buffer_new("UTF-8"));
  InfTextSession* session = inf_text_session_new(manager, buffer, io, status, group, connection);
  g_object_unref(buffer);
  return INF_SESSION(session);
}

static const InfcNotePlugin text_plugin = {NULL, "InfText", new_text_session};

static void on_explored(InfRequest* request, const InfRequestResult* result, const GError* error, gpointer data) {
  (void)request;
  (void)result;
  Client* c = data;
  if (error) die("exploring the root folder", error);
  c->explored = TRUE;
}

static void connect_and_find(Client* c, const char* host, int port, const char* name) {
  c->io = inf_standalone_io_new();
  InfIpAddress* address = inf_ip_address_new_from_string(host);
  GError* error = NULL;
  InfTcpConnection* tcp = inf_tcp_connection_new_and_open(INF_IO(c->io), address, port, &error);
  inf_ip_address_free(address);
  if (!tcp) die("connecting", error);
  c->xmpp = inf_xmpp_connection_new(tcp, INF_XMPP_CONNECTION_CLIENT, NULL, host,
                                    INF_XMPP_CONNECTION_SECURITY_ONLY_UNSECURED, NULL, NULL, NULL);
  g_object_unref(tcp);
  c->manager = inf_communication_manager_new();
  c->browser = infc_browser_new(INF_IO(c->io), c->manager, INF_XML_CONNECTION(c->xmpp));
  infc_browser_add_plugin(c->browser, &text_plugin);
  const double end = now_s() + 30;
  InfBrowserStatus status = INF_BROWSER_CLOSED;
  while (status != INF_BROWSER_OPEN && now_s() < end) {
    inf_standalone_io_iteration_timeout(c->io, 50);
    g_object_get(c->browser, "status", &status, NULL);
  }
  if (status != INF_BROWSER_OPEN) die("the browser did not open", NULL);
  InfBrowserIter iter;
  inf_browser_get_root(INF_BROWSER(c->browser), &iter);
  inf_browser_explore(INF_BROWSER(c->browser), &iter, on_explored, c);
  if (!run_until(c, &c->explored, 30)) die("exploring timed out", NULL);
  if (inf_browser_get_child(INF_BROWSER(c->browser), &iter)) do {
      if (strcmp(inf_browser_get_node_name(INF_BROWSER(c->browser), &iter), name) == 0) {
        c->document = iter;
        c->found = TRUE;
      }
    } while (!c->found && inf_browser_get_next(INF_BROWSER(c->browser), &iter));
  if (!c->found) die("the document is not listed", NULL);
}

static void on_subscribed(InfRequest* request, const InfRequestResult* result, const GError* error, gpointer data) {
  (void)request;
  Client* c = data;
  if (error) die("subscribing", error);
  InfSessionProxy* proxy = NULL;
  inf_request_result_get_subscribe_session(result, NULL, NULL, &proxy);
  c->proxy = g_object_ref(proxy);
}

static InfSession* session_of(Client* c) {
  InfSession* session = NULL;
  g_object_get(c->proxy, "session", &session, NULL);
  g_object_unref(session); /* the proxy keeps it */
  return session;
}

/* Subscribes and waits until the whole text is in the local buffer. */
static void subscribe(Client* c) {
  c->proxy = NULL;
  inf_browser_subscribe(INF_BROWSER(c->browser), &c->document, on_subscribed, c);
  const double end = now_s() + 120;
  while (now_s() < end) {
    if (c->proxy && inf_session_get_status(session_of(c)) == INF_SESSION_RUNNING) return;
    inf_standalone_io_iteration_timeout(c->io, 50);
  }
  die("the document did not arrive", NULL);
}

/* Unsubscribes, and lets the connection settle for as long as Merovix's
 * client waits between opens: a request sent right behind the unsubscription
 * would wait in the sender's Nagle buffer for the server's delayed ack
 * (40 ms), which says nothing about either server. */
static void unsubscribe(Client* c) {
  inf_session_close(session_of(c));
  g_object_unref(c->proxy);
  c->proxy = NULL;
  const double end = now_s() + 0.22;
  while (now_s() < end) inf_standalone_io_iteration_timeout(c->io, 10);
}

static int compare_doubles(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

/* ---- Modes -------------------------------------------------------------- */

static int store(const char* root, const char* name, const char* source) {
  gchar* text = NULL;
  gsize bytes = 0;
  GError* error = NULL;
  if (!g_file_get_contents(source, &text, &bytes, &error)) die("reading the source", error);
  InfTextBuffer* buffer = INF_TEXT_BUFFER(inf_text_default_buffer_new("UTF-8"));
  inf_text_buffer_insert_text(buffer, 0, text, bytes, g_utf8_strlen(text, (gssize)bytes), NULL);
  InfdFilesystemStorage* storage = infd_filesystem_storage_new(root);
  InfUserTable* users = inf_user_table_new();
  gchar* path = g_strconcat("/", name, NULL);
  if (!inf_text_filesystem_format_write(storage, path, users, buffer, &error)) die("writing the document", error);
  printf("stored_chars %u\n", inf_text_buffer_get_length(buffer));
  g_free(path);
  g_object_unref(users);
  g_object_unref(storage);
  g_object_unref(buffer);
  g_free(text);
  return 0;
}

static int open_document(const char* host, int port, const char* name, int count, long server_pid) {
  Client c = {0};
  connect_and_find(&c, host, port, name);
  const long rss_before = server_rss_kb(server_pid);
  double* times = g_new(double, count);
  for (int i = 0; i < count; ++i) {
    const unsigned long long bytes_before = wire_bytes_in(port);
    const double start = now_s();
    subscribe(&c);
    times[i] = (now_s() - start) * 1000;
    const unsigned long long bytes = wire_bytes_in(port) - bytes_before;
    InfTextBuffer* buffer = INF_TEXT_BUFFER(inf_session_get_buffer(session_of(&c)));
    printf("open_ms %.3f\nwire_bytes %llu\nchars %u\n", times[i], bytes, inf_text_buffer_get_length(buffer));
    if (i == 0) printf("server_rss_added_kb %ld\n", server_rss_kb(server_pid) - rss_before);
    unsubscribe(&c);
  }
  qsort(times, (size_t)count, sizeof *times, compare_doubles);
  printf("median_open_ms %.3f\n", times[count / 2]);
  g_free(times);
  return 0;
}

static void on_remote_change(InfTextBuffer* buffer, guint pos, InfTextChunk* chunk, InfUser* user, gpointer data) {
  (void)buffer;
  (void)pos;
  (void)chunk;
  (void)user;
  Client* c = data;
  const double t = now_s();
  if (c->remote_changes++ == 0) c->first_change = t;
  c->last_change = t;
}

static int flood_read(const char* host, int port, const char* name, long count, long server_pid) {
  Client c = {0};
  connect_and_find(&c, host, port, name);
  subscribe(&c);
  InfTextBuffer* buffer = INF_TEXT_BUFFER(inf_session_get_buffer(session_of(&c)));
  g_signal_connect_after(buffer, "text-inserted", G_CALLBACK(on_remote_change), &c);
  g_signal_connect_after(buffer, "text-erased", G_CALLBACK(on_remote_change), &c);
  const long idle_kb = server_rss_kb(server_pid);
  long peak_kb = idle_kb;
  printf("ready\n");
  fflush(stdout);
  double last_seen = now_s();
  long seen = 0;
  gboolean closed = FALSE;
  while (c.remote_changes < count && !closed && now_s() - last_seen < 120) {
    inf_standalone_io_iteration_timeout(c.io, 20);
    if (c.remote_changes != seen) {
      seen = c.remote_changes;
      last_seen = now_s();
    }
    const long kb = server_rss_kb(server_pid);
    if (kb > peak_kb) peak_kb = kb;
    InfXmlConnectionStatus status;
    g_object_get(c.xmpp, "status", &status, NULL);
    closed = status != INF_XML_CONNECTION_OPEN || inf_session_get_status(session_of(&c)) != INF_SESSION_RUNNING;
  }
  const double span = c.last_change - c.first_change;
  printf("flood_received %ld\nflood_expected %ld\nflood_reader_closed %d\n", c.remote_changes, count, closed);
  printf("flood_seconds %.3f\nflood_rate %.0f\n", span, span > 0 ? (double)(c.remote_changes - 1) / span : 0.0);
  printf("flood_server_peak_growth_kb %ld\n", peak_kb - idle_kb);
  return 0;
}

static void on_joined(InfRequest* request, const InfRequestResult* result, const GError* error, gpointer data) {
  (void)request;
  Client* c = data;
  if (error) die("joining", error);
  InfUser* user = NULL;
  inf_request_result_get_join_user(result, NULL, &user);
  c->user = user;
}

static int flood_write(const char* host, int port, const char* name, long count) {
  Client c = {0};
  connect_and_find(&c, host, port, name);
  subscribe(&c);
  InfSession* session = session_of(&c);
  InfAdoptedAlgorithm* algorithm = inf_adopted_session_get_algorithm(INF_ADOPTED_SESSION(session));
  GParameter params[5] = {{"name", G_VALUE_INIT},
                          {"status", G_VALUE_INIT},
                          {"vector", G_VALUE_INIT},
                          {"caret-position", G_VALUE_INIT},
                          {"hue", G_VALUE_INIT}};
  g_value_init(&params[0].value, G_TYPE_STRING);
  g_value_set_string(&params[0].value, "flood");
  g_value_init(&params[1].value, INF_TYPE_USER_STATUS);
  g_value_set_enum(&params[1].value, INF_USER_ACTIVE);
  g_value_init(&params[2].value, INF_ADOPTED_TYPE_STATE_VECTOR);
  g_value_take_boxed(&params[2].value, inf_adopted_state_vector_copy(inf_adopted_algorithm_get_current(algorithm)));
  g_value_init(&params[3].value, G_TYPE_UINT);
  g_value_set_uint(&params[3].value, 0);
  g_value_init(&params[4].value, G_TYPE_DOUBLE);
  g_value_set_double(&params[4].value, 0.5);
  inf_session_proxy_join_user(c.proxy, 5, params, on_joined, &c);
  for (int i = 0; i < 5; ++i) g_value_unset(&params[i].value);
  const double end = now_s() + 30;
  while (!c.user && now_s() < end) inf_standalone_io_iteration_timeout(c.io, 50);
  if (!c.user) die("joining timed out", NULL);
  InfTextBuffer* buffer = INF_TEXT_BUFFER(inf_session_get_buffer(session));
  const double start = now_s();
  for (long i = 0; i < count; ++i) {
    if (i % 2 == 0)
      inf_text_buffer_insert_text(buffer, 0, "x", 1, 1, c.user);
    else
      inf_text_buffer_erase_text(buffer, 0, 1, c.user);
    /* Let the connection send now and then, as an editor's loop would. */
    if (i % 64 == 63) inf_standalone_io_iteration_timeout(c.io, 0);
  }
  printf("flood_written %ld\nflood_write_seconds %.3f\n", count, now_s() - start);
  fflush(stdout);
  /* Stay, so that everything queued leaves, until the reader is through
   * and run.sh ends this process (or the server closes the connection). */
  for (;;) {
    inf_standalone_io_iteration_timeout(c.io, 100);
    InfXmlConnectionStatus status;
    g_object_get(c.xmpp, "status", &status, NULL);
    if (status != INF_XML_CONNECTION_OPEN) break;
  }
  printf("flood_writer_closed 1\n");
  return 0;
}

int main(int argc, char** argv) {
  GError* error = NULL;
  if (!inf_init(&error)) die("initialising libinfinity", error);
  setvbuf(stdout, NULL, _IOLBF, 0);
  if (argc == 5 && strcmp(argv[1], "store") == 0) return store(argv[2], argv[3], argv[4]);
  if (argc >= 6 && argc <= 7) {
    const char* host = argv[2];
    const int port = atoi(argv[3]);
    const long count = atol(argv[5]);
    const long pid = argc == 7 ? atol(argv[6]) : 0;
    if (strcmp(argv[1], "open") == 0) return open_document(host, port, argv[4], (int)count, pid);
    if (strcmp(argv[1], "flood-read") == 0) return flood_read(host, port, argv[4], count, pid);
    if (strcmp(argv[1], "flood-write") == 0) return flood_write(host, port, argv[4], count);
  }
  fprintf(stderr,
          "usage: inf_client store ROOT NAME SOURCE\n"
          "       inf_client open|flood-read HOST PORT NAME COUNT [SERVER_PID]\n"
          "       inf_client flood-write HOST PORT NAME COUNT\n");
  return 2;
}

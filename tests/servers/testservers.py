#!/usr/bin/python3
"""Local web servers for the transfer tests.

  testservers.py start <state-dir>   generate content and certificates, start nginx
  testservers.py stop <state-dir>    stop what start recorded, by its process id

With NORVANE_BENCH_SIZE=<bytes> in the environment, start also writes files/bench.bin of that
size (for the transfer benchmark only).

Beside nginx, start runs a small misbehaving HTTP server of its own (MISBEHAVING_PORT):
  /drop.bin       announces Content-Length 100000 and closes the connection after 30000 bytes
  /nolength.bin   sends 20000 bytes without a Content-Length
  /files/<name>   a file of the document root with the headers nginx gives it (Content-Length,
                  ETag, Last-Modified), closing the connection after 60 % of it; for
                  /files/changed.bin the ETag is that of an older version
  anything else   the description

A second nginx server (NORANGE_PORT) serves the same root but ignores Range requests.

Everything listens on 127.0.0.1 only. The state directory receives the document root,
certificates, the nginx configuration, its logs and pid file, and servers.env, which the
Windows tests read (paths in it are Windows paths on Wine's Z: drive).
"""
import email.utils
import http.server
import os
import shutil
import signal
import socket
import subprocess
import sys
import time

AUTH_USER = "norvane"
AUTH_PASSWORD = "s3cret"
DESCRIPTION = "<Norvane><Version>1.0.0.1</Version></Norvane>"
# A fixed modification time, so that tests can check the Last-Modified header exactly.
FILE_TIME = 1614834367  # 2021-03-04 05:06:07 UTC


def free_ports(count):
    """Ports the kernel reports free right now; the sockets stay open until all are chosen."""
    sockets = []
    for _ in range(count):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.bind(("127.0.0.1", 0))
        sockets.append(s)
    ports = [s.getsockname()[1] for s in sockets]
    for s in sockets:
        s.close()
    return ports


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    os.utime(path, (FILE_TIME, FILE_TIME))


def pattern(size):
    # No zero bytes, so that a dump of the data reads as text.
    block = bytes((i % 94) + 33 for i in range(8192))
    return (block * (size // len(block) + 1))[:size]


def make_content(root):
    description = DESCRIPTION.encode("ascii")
    write(os.path.join(root, "update.xml"), description)
    write(os.path.join(root, "files", "file8192.bin"), pattern(8192))
    write(os.path.join(root, "files", "empty.bin"), b"")
    write(os.path.join(root, "files", "big.bin"), pattern(3 * 1024 * 1024))
    write(os.path.join(root, "counted", "update.xml"), description)
    for name in ("one.bin", "two.bin", "three.bin"):
        write(os.path.join(root, "counted", name), pattern(100))
    write(os.path.join(root, "auth", "update.xml"), description)
    write(os.path.join(root, "auth", "file8192.bin"), pattern(8192))
    write(os.path.join(root, "files", "resume.bin"), pattern(RESUME_SIZE))
    write(os.path.join(root, "files", "changed.bin"), pattern(RESUME_SIZE))
    bench_size = int(os.environ.get("NORVANE_BENCH_SIZE", "0") or "0")
    if bench_size > 0:
        write(os.path.join(root, "files", "bench.bin"), pattern(bench_size))


DROP_ANNOUNCED = 100000
DROP_SENT = 30000
NOLENGTH_SENT = 20000
RESUME_SIZE = 2500000
RESUME_DROPPED = RESUME_SIZE * 60 // 100
STALE_ETAG = '"5e5a0000-2625a0"'


def nginx_etag(path):
    """The strong ETag nginx gives a static file: modification time and size in hex."""
    info = os.stat(path)
    return '"%x-%x"' % (int(info.st_mtime), info.st_size)


class MisbehavingHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"  # every response ends with the connection

    def log_message(self, format, *args):
        with open(self.server.log_path, "a") as f:
            f.write("%s\n" % (format % args))

    def answer_dropped_file(self, path, body_wanted):
        """The file as nginx would send it, cut off after 60 %."""
        with open(path, "rb") as f:
            data = f.read()
        name = os.path.basename(path)
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Last-Modified", email.utils.formatdate(os.stat(path).st_mtime, usegmt=True))
        self.send_header("ETag", STALE_ETAG if name == "changed.bin" else nginx_etag(path))
        self.end_headers()
        if body_wanted:
            self.wfile.write(data[:len(data) * 60 // 100])
            self.wfile.flush()
        self.close_connection = True

    def answer(self, body_wanted):
        path = self.path.split("?", 1)[0]
        root = os.path.join(self.server.state, "docroot")
        served = os.path.normpath(os.path.join(root, path.lstrip("/")))
        if path.startswith("/files/") and served.startswith(root + os.sep) and os.path.isfile(served):
            self.answer_dropped_file(served, body_wanted)
        elif path.endswith("/drop.bin"):
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(DROP_ANNOUNCED))
            self.end_headers()
            if body_wanted:
                self.wfile.write(pattern(DROP_SENT))
                self.wfile.flush()
            self.close_connection = True
        elif path.endswith("/nolength.bin"):
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Connection", "close")
            self.end_headers()
            if body_wanted:
                self.wfile.write(pattern(NOLENGTH_SENT))
                self.wfile.flush()
            self.close_connection = True
        else:
            body = DESCRIPTION.encode("ascii")
            self.send_response(200)
            self.send_header("Content-Type", "text/xml")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if body_wanted:
                self.wfile.write(body)

    def do_GET(self):
        self.answer(True)

    def do_HEAD(self):
        self.answer(False)


def serve_misbehaving(state, port):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), MisbehavingHandler)
    server.daemon_threads = True
    server.log_path = os.path.join(state, "misbehaving.log")
    server.state = state
    server.serve_forever()


def start_misbehaving(state, port):
    log = open(os.path.join(state, "misbehaving.out"), "wb")
    process = subprocess.Popen([sys.executable, os.path.abspath(__file__), "serve-misbehaving",
                                state, str(port)], stdin=subprocess.DEVNULL, stdout=log,
                               stderr=subprocess.STDOUT, start_new_session=True)
    log.close()
    with open(os.path.join(state, "misbehaving.pid"), "w") as f:
        f.write(f"{process.pid}\n")
    return wait_for_port(port)


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


# What `openssl ca` needs to sign with chosen validity dates (`openssl x509` only counts days
# from now, so it cannot make a certificate that has already expired).
CA_CONF = """\
[ca]
default_ca = test_ca
[test_ca]
database = {folder}/index.txt
new_certs_dir = {folder}
serial = {folder}/serial
default_md = sha256
policy = any_subject
copy_extensions = none
[any_subject]
commonName = supplied
"""


def make_authority(folder):
    """The tests' own certificate authority in `folder`: ca.crt, ca.key and ca.der; returns
    its SHA-1 fingerprint (upper-case hex), the name of its entry in a Windows ROOT store."""
    p = lambda name: os.path.join(folder, name)
    os.makedirs(folder, exist_ok=True)
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30",
            "-subj", "/CN=Norvane Test CA", "-keyout", p("ca.key"), "-out", p("ca.crt"),
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    openssl("x509", "-in", p("ca.crt"), "-outform", "DER", "-out", p("ca.der"))
    out = subprocess.run(["openssl", "x509", "-in", p("ca.crt"), "-noout", "-fingerprint",
                          "-sha1"], check=True, capture_output=True, text=True).stdout
    return out.strip().split("=", 1)[1].replace(":", "").upper()


def issue_certificate(folder, name, host, dates=None):
    """A server certificate `name`.crt (key `name`.key) for `host`, signed by the authority in
    `folder`: valid for 30 days from now, or between `dates` (start, end), each given as
    YYYYMMDDHHMMSSZ."""
    p = lambda suffix: os.path.join(folder, name + suffix)
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", f"/CN={host}",
            "-keyout", p(".key"), "-out", p(".csr"))
    with open(p(".ext"), "w") as f:
        f.write(f"subjectAltName=DNS:{host}\nbasicConstraints=CA:FALSE\n"
                "extendedKeyUsage=serverAuth\n")
    ca = lambda file: os.path.join(folder, file)
    if dates is None:
        openssl("x509", "-req", "-in", p(".csr"), "-CA", ca("ca.crt"), "-CAkey", ca("ca.key"),
                "-CAcreateserial", "-days", "30", "-extfile", p(".ext"), "-out", p(".crt"))
        return
    open(ca("index.txt"), "w").close()
    with open(ca("serial"), "w") as f:
        f.write("%016X\n" % int(time.time() * 1000))
    with open(ca("ca.conf"), "w") as f:
        f.write(CA_CONF.format(folder=folder))
    openssl("ca", "-batch", "-notext", "-config", ca("ca.conf"), "-cert", ca("ca.crt"),
            "-keyfile", ca("ca.key"), "-in", p(".csr"), "-extfile", p(".ext"),
            "-startdate", dates[0], "-enddate", dates[1], "-out", p(".crt"))


# Long past: the certificate has expired, although its authority is trusted.
EXPIRED_DATES = ("20200101000000Z", "20200201000000Z")
OTHER_HOST = "othername.test"


def make_certificates(state):
    d = os.path.join(state, "certs")
    sha1 = make_authority(d)
    issue_certificate(d, "server", "localhost")
    issue_certificate(d, "othername", OTHER_HOST)
    issue_certificate(d, "expired", "localhost", EXPIRED_DATES)
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30",
            "-subj", "/CN=localhost", "-keyout", os.path.join(d, "self.key"),
            "-out", os.path.join(d, "self.crt"), "-addext", "subjectAltName=DNS:localhost")
    return sha1


def make_htpasswd(state):
    hashed = subprocess.run(["openssl", "passwd", "-apr1", AUTH_PASSWORD], check=True,
                            capture_output=True, text=True).stdout.strip()
    with open(os.path.join(state, "htpasswd"), "w") as f:
        f.write(f"{AUTH_USER}:{hashed}\n")


# What every nginx of the tests needs: its temporary files inside its own state folder.
NGINX_TEMP_PATHS = """\
    client_body_temp_path {state}/tmp/body;
    proxy_temp_path {state}/tmp/proxy;
    fastcgi_temp_path {state}/tmp/fastcgi;
    uwsgi_temp_path {state}/tmp/uwsgi;
    scgi_temp_path {state}/tmp/scgi;
"""

NGINX_CONF = """\
daemon on;
worker_processes 1;
pid {state}/nginx.pid;
error_log {state}/error.log info;
events {{ worker_connections 64; }}
http {{
    log_format counted '$server_port "$request" $status "$http_range"';
    access_log {state}/access.log counted;
{temp_paths}    default_type application/octet-stream;
    types {{ text/xml xml; }}
    root {root};
    server {{
        listen 127.0.0.1:{http};
        # Wine remembers Basic credentials per host name for the whole process: each challenge
        # test talks to a loopback address of its own, so that none finds another's login.
        listen 127.0.0.2:{http};
        listen 127.0.0.3:{http};
        listen 127.0.0.4:{http};
        location /auth/ {{
            auth_basic "Norvane Test";
            auth_basic_user_file {state}/htpasswd;
        }}
    }}
    server {{
        listen 127.0.0.1:{norange};
        max_ranges 0;
    }}
    server {{
        listen 127.0.0.1:{https} ssl;
        server_name localhost;
        ssl_certificate {state}/certs/server.crt;
        ssl_certificate_key {state}/certs/server.key;
    }}
    server {{
        listen 127.0.0.1:{untrusted} ssl;
        server_name localhost;
        ssl_certificate {state}/certs/self.crt;
        ssl_certificate_key {state}/certs/self.key;
    }}
    server {{
        listen 127.0.0.1:{other_name} ssl;
        ssl_certificate {state}/certs/othername.crt;
        ssl_certificate_key {state}/certs/othername.key;
    }}
    server {{
        listen 127.0.0.1:{expired} ssl;
        ssl_certificate {state}/certs/expired.crt;
        ssl_certificate_key {state}/certs/expired.key;
    }}
}}
"""


def wait_for_port(port, seconds=10, host="127.0.0.1"):
    deadline = time.time() + seconds
    while time.time() < deadline:
        try:
            with socket.create_connection((host, port), timeout=0.5):
                return True
        except OSError:
            time.sleep(0.05)
    return False


PROXY_CONF = """\
Listen 127.0.0.1
Port {port}
Timeout 30
MaxClients 16
Allow 127.0.0.1
BasicAuth {user} {password}
PidFile "{state}/tinyproxy.pid"
LogFile "{state}/tinyproxy.log"
LogLevel Info
"""
PROXY_USER = "proxyuser"
PROXY_PASSWORD = "proxypass"


def start_proxy(state, port):
    """tinyproxy asking for basic credentials; false when it is not installed or did not start."""
    if not os.path.exists("/usr/bin/tinyproxy"):
        return False
    conf = os.path.join(state, "tinyproxy.conf")
    with open(conf, "w") as f:
        f.write(PROXY_CONF.format(port=port, state=state, user=PROXY_USER,
                                  password=PROXY_PASSWORD))
    out = open(os.path.join(state, "tinyproxy.out"), "wb")
    process = subprocess.Popen(["/usr/bin/tinyproxy", "-d", "-c", conf], stdin=subprocess.DEVNULL,
                               stdout=out, stderr=subprocess.STDOUT, start_new_session=True)
    out.close()
    with open(os.path.join(state, "proxy.pid"), "w") as f:
        f.write(f"{process.pid}\n")
    return wait_for_port(port)


def start(state):
    state = os.path.abspath(state)
    if os.path.exists(os.path.join(state, "nginx.pid")):
        stop(state)
    shutil.rmtree(state, ignore_errors=True)
    os.makedirs(os.path.join(state, "tmp"))
    root = os.path.join(state, "docroot")
    make_content(root)
    sha1 = make_certificates(state)
    make_htpasswd(state)
    http, https, untrusted, other_name, expired, closed, misbehaving, proxy, norange = free_ports(9)
    conf = os.path.join(state, "nginx.conf")
    with open(conf, "w") as f:
        f.write(NGINX_CONF.format(state=state, root=root, http=http, https=https,
                                  untrusted=untrusted, other_name=other_name, expired=expired, norange=norange,
                                  temp_paths=NGINX_TEMP_PATHS.format(state=state)))
    subprocess.run(["/usr/sbin/nginx", "-p", state, "-c", conf], check=True)
    for port in (http, https, untrusted, other_name, expired, norange):
        if not wait_for_port(port):
            stop(state)
            sys.exit(f"nginx did not start listening on {port}")
    if not start_misbehaving(state, misbehaving):
        stop(state)
        sys.exit(f"the misbehaving server did not start listening on {misbehaving}")
    proxied = start_proxy(state, proxy)
    values = {
        "HTTP_PORT": http, "HTTPS_PORT": https, "HTTPS_UNTRUSTED_PORT": untrusted,
        "HTTPS_OTHER_NAME_PORT": other_name, "HTTPS_EXPIRED_PORT": expired,
        "CLOSED_PORT": closed, "DOC_ROOT": windows_path(root),
        "ACCESS_LOG": windows_path(os.path.join(state, "access.log")),
        "CA_CERT": windows_path(os.path.join(state, "certs", "ca.der")), "CA_SHA1": sha1,
        "AUTH_USER": AUTH_USER, "AUTH_PASSWORD": AUTH_PASSWORD, "FILE_TIME": FILE_TIME,
        "MISBEHAVING_PORT": misbehaving, "NORANGE_PORT": norange,
        "RESUME_SIZE": RESUME_SIZE, "RESUME_DROPPED": RESUME_DROPPED,
        "PROXY_PORT": proxy if proxied else "",
    }
    with open(os.path.join(state, "servers.env"), "w", newline="\r\n") as f:
        for key, value in values.items():
            f.write(f"{key}={value}\n")
    print(f"nginx started: http {http}, https {https}, untrusted https {untrusted}; "
          f"misbehaving http {misbehaving}")


def stop_pid_file(pid_file, name):
    """Stops the process recorded in `pid_file`, by its id."""
    try:
        with open(pid_file) as f:
            pid = int(f.read().strip())
    except (OSError, ValueError):
        return
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    deadline = time.time() + 10
    while time.time() < deadline:
        try:
            os.kill(pid, 0)
            # Reap it if it is our child (start and stop in one process).
            try:
                os.waitpid(pid, os.WNOHANG)
            except ChildProcessError:
                pass
        except ProcessLookupError:
            break
        time.sleep(0.05)
    else:
        os.kill(pid, signal.SIGKILL)
    if os.path.exists(pid_file):
        os.remove(pid_file)
    print(f"{name} {pid} stopped")


def stop(state):
    stop_pid_file(os.path.join(os.path.abspath(state), "proxy.pid"), "tinyproxy")
    stop_pid_file(os.path.join(os.path.abspath(state), "misbehaving.pid"), "misbehaving server")
    pid_file = os.path.join(os.path.abspath(state), "nginx.pid")
    if not os.path.exists(pid_file):
        print("no server recorded")
        return
    stop_pid_file(pid_file, "nginx")


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "serve-misbehaving":
        serve_misbehaving(sys.argv[2], int(sys.argv[3]))
        return
    if len(sys.argv) != 3 or sys.argv[1] not in ("start", "stop"):
        sys.exit(__doc__)
    (start if sys.argv[1] == "start" else stop)(sys.argv[2])


if __name__ == "__main__":
    main()

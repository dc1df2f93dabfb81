"""A publisher's update server: nginx on 127.0.0.1 at a free port, serving one folder
(over HTTPS when given a certificate and its key).

    publisherserver.py start <state-dir> <root-dir>   prints the port
    publisherserver.py stop <state-dir>

The end-to-end tests use the class directly, one nginx per test module: each test adds a site
of its own (its folder on a port of its own) and removes it when done. scripts/demo uses the
command line. nginx is stopped by the process id it recorded, never by name.
"""
import os
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import testservers  # noqa: E402

CONF = """\
daemon on;
worker_processes 1;
pid {state}/nginx.pid;
error_log {state}/error.log info;
events {{ worker_connections 64; }}
http {{
    log_format site '$server_port "$request" $status';
    access_log {state}/access.log site;
{temp_paths}    default_type application/octet-stream;
    types {{ text/xml xml; }}
{sites}}}
"""

SITE = """\
    server {{
        listen 127.0.0.1:{port}{ssl};
        root {root};
{certificate}{auth}    }}
"""


class PublisherServer:
    def __init__(self, state, root, certificate=None):
        """`certificate`: (certificate file, key file) in PEM to serve HTTPS with."""
        self.state = os.path.abspath(str(state))
        self.root = os.path.abspath(str(root))
        self.certificate = certificate
        self.port = None
        self._sites = {}  # port: (root, certificate)
        self._logins = {}  # port: (user, password) of a site that asks for Basic credentials

    def _site_text(self, port, root, certificate):
        auth = ""
        if port in self._logins:
            auth = (f'        auth_basic "Norvane Publisher";\n'
                    f"        auth_basic_user_file {self.state}/htpasswd-{port};\n")
        if not certificate:
            return SITE.format(port=port, ssl="", root=root, certificate="", auth=auth)
        crt, key = (os.path.abspath(str(path)) for path in certificate)
        return SITE.format(port=port, ssl=" ssl", root=root, auth=auth,
                           certificate=f"        ssl_certificate {crt};\n        ssl_certificate_key {key};\n")

    def _conf_path(self):
        return os.path.join(self.state, "nginx.conf")

    def _write_conf(self):
        # Started by root, nginx would serve as "nobody", who cannot enter private temporary
        # folders; the workers keep the starting user instead.
        user = "user root root;\n" if os.geteuid() == 0 else ""
        sites = "".join(self._site_text(port, root, certificate)
                        for port, (root, certificate) in self._sites.items())
        with open(self._conf_path(), "w") as f:
            f.write(user + CONF.format(state=self.state, sites=sites,
                                      temp_paths=testservers.NGINX_TEMP_PATHS.format(state=self.state)))

    def start(self):
        os.makedirs(os.path.join(self.state, "tmp"), exist_ok=True)
        os.makedirs(self.root, exist_ok=True)
        self.port = testservers.free_ports(1)[0]
        self._sites = {self.port: (self.root, self.certificate)}
        self._write_conf()
        subprocess.run(["/usr/sbin/nginx", "-p", self.state, "-c", self._conf_path()], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not testservers.wait_for_port(self.port):
            self.stop()
            raise RuntimeError(f"nginx did not start listening on {self.port}")
        return self.port

    def add_site(self, root, certificate=None, login=None):
        """Serves `root` on a new port of the running nginx (HTTPS with `certificate`; asking for
        the Basic credentials `login` = (user, password) when given); returns the port once nginx
        listens on it. Reloading the configuration takes a moment where a restart would take
        seconds."""
        os.makedirs(str(root), exist_ok=True)
        port = testservers.free_ports(1)[0]
        self._sites[port] = (os.path.abspath(str(root)), certificate)
        if login:
            self._logins[port] = login
            hashed = subprocess.run(["openssl", "passwd", "-apr1", "-stdin"], input=login[1].encode("utf-8"),
                                    check=True, capture_output=True).stdout.decode().strip()
            with open(os.path.join(self.state, f"htpasswd-{port}"), "w", encoding="utf-8") as f:
                f.write(f"{login[0]}:{hashed}\n")
        self._write_conf()
        # A reload asked for while nginx is still settling the previous one is sometimes not
        # acted on: ask again until the port answers.
        for _ in range(10):
            os.kill(self._pid(), signal.SIGHUP)
            if testservers.wait_for_port(port, seconds=1):
                return port
        self._sites.pop(port)
        raise RuntimeError(f"nginx did not start listening on {port} (see {self.state}/error.log)")

    def remove_site(self, port):
        """Stops serving the site of `port` at the next reload."""
        self._sites.pop(port, None)
        self._logins.pop(port, None)

    def _pid(self):
        with open(os.path.join(self.state, "nginx.pid")) as f:
            return int(f.read().strip())

    def stop(self):
        testservers.stop_pid_file(os.path.join(self.state, "nginx.pid"), "nginx")

    def requests(self, port=None):
        """The request lines nginx has logged so far (only those of the site of `port`)."""
        path = os.path.join(self.state, "access.log")
        if not os.path.exists(path):
            return []
        with open(path) as f:
            return [line.split('"')[1] for line in f
                    if line.count('"') >= 2 and (port is None or line.split(" ", 1)[0] == str(port))]


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "start":
        print(PublisherServer(sys.argv[2], sys.argv[3]).start())
    elif len(sys.argv) == 3 and sys.argv[1] == "stop":
        PublisherServer(sys.argv[2], ".").stop()
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()

"""A publisher's FTP server: pyftpdlib on a loopback address, one user with a password, run as
a process of its own and stopped by its process id.

    ftpserver.py start <state-dir> <address> <user> <password> <home>   prints the port
    ftpserver.py stop <state-dir>
    ftpserver.py serve <state-dir> <address> <port> <user> <password> <home>   (what start runs)

Files whose names start with "unlisted" can be fetched but are left out of every listing, as
some servers do with files they hide from directory views.
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import testservers  # noqa: E402

HIDDEN_PREFIX = "unlisted"


def serve(state, address, port, user, password, home):
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.filesystems import AbstractedFS
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import FTPServer

    class HidingFS(AbstractedFS):
        def listdir(self, path):
            return [name for name in super().listdir(path) if not name.startswith(HIDDEN_PREFIX)]

        def format_list(self, basedir, listing, ignore_err=True):
            shown = [name for name in listing if not name.startswith(HIDDEN_PREFIX)]
            return super().format_list(basedir, shown, ignore_err)

        def format_mlsx(self, basedir, listing, perms, facts, ignore_err=True):
            shown = [name for name in listing if not name.startswith(HIDDEN_PREFIX)]
            return super().format_mlsx(basedir, shown, perms, facts, ignore_err)

    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, home, perm="elr")
    handler = type("PublisherHandler", (FTPHandler,), {})
    handler.authorizer = authorizer
    handler.abstracted_fs = HidingFS
    handler.banner = "Norvane test publisher ready."
    server = FTPServer((address, int(port)), handler)
    server.serve_forever()


class FtpServer:
    """One FTP server process; `start()` returns once it accepts connections."""

    def __init__(self, state, address, user, password, home):
        self.state = os.path.abspath(str(state))
        self.address = address
        self.user = user
        self.password = password
        self.home = os.path.abspath(str(home))
        self.port = None

    def _pid_file(self):
        return os.path.join(self.state, "ftp.pid")

    def start(self):
        os.makedirs(self.state, exist_ok=True)
        os.makedirs(self.home, exist_ok=True)
        self.port = testservers.free_ports(1)[0]
        out = open(os.path.join(self.state, "ftp.out"), "wb")
        process = subprocess.Popen(
            ["/usr/bin/python3", os.path.abspath(__file__), "serve", self.state, self.address,
             str(self.port), self.user, self.password, self.home],
            stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT, start_new_session=True)
        out.close()
        with open(self._pid_file(), "w") as f:
            f.write(f"{process.pid}\n")
        if not testservers.wait_for_port(self.port, host=self.address):
            self.stop()
            raise RuntimeError(f"the FTP server did not start on {self.address}:{self.port} "
                               f"(see {self.state}/ftp.out)")
        return self.port

    def stop(self):
        testservers.stop_pid_file(self._pid_file(), "FTP server")


def main():
    if len(sys.argv) == 8 and sys.argv[1] == "serve":
        serve(*sys.argv[2:])
    elif len(sys.argv) == 7 and sys.argv[1] == "start":
        print(FtpServer(*sys.argv[2:]).start())
    elif len(sys.argv) == 3 and sys.argv[1] == "stop":
        FtpServer(sys.argv[2], "", "", "", ".").stop()
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()

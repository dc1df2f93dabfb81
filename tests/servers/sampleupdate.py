"""The sample update: version 1.1.0.0 of the sample main application and what comes with it,
published into a server folder the way a publisher lays one out.

    <root>/update.xml          the update description (signed when a security code is given)
    <root>/files/...           the files it lists

    sampleupdate.py publish <root> <bin-dir> [security-code]   writes (and signs) the update
    sampleupdate.py list <folder>     one line per file: path, size, CRC-32, file version

The update brings four files: the main application itself (a plain replacement), a read-only
text in a new folder, a help archive to unpack (three files and one folder entry) and a COM
server to register; and one registry value. The end-to-end tests and scripts/demo both publish
it; installed_files() says what each file must hold in the application folder afterwards.
"""
import io
import pathlib
import subprocess
import sys
import zipfile
import zlib

VERSION = "1.1.0.0"
REGISTRY_KEY = r"HKCU\Software\Norvane Samples\Sample Application"
REGISTRY_VALUE = "InstalledVersion"
COM_SERVER_KEY = r"HKCU\Software\Norvane Samples\ComServerSample"

NOTES = b"Sample Application 1.1\r\nRelease notes: the update arrived.\r\n"
HELP_ENTRIES = [
    ("manual/", None),
    ("manual/index.txt", b"Sample Application help, version 1.1\r\n"),
    ("manual/topics/install.txt", b"How the update installed itself.\r\n" * 40),
    ("manual/topics/deep/faq.txt", b"Questions and answers.\r\n" * 200),
]


def help_archive():
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in HELP_ENTRIES:
            info = zipfile.ZipInfo(name, (2026, 12, 1, 9, 30, 0))
            if data is None:
                info.external_attr = 0o40755 << 16 | 0x10
                archive.writestr(info, b"")
            else:
                info.compress_type = zipfile.ZIP_DEFLATED
                archive.writestr(info, data)
    return buffer.getvalue()


def published_files(bin_dir):
    """Name in the server's files folder -> its bytes."""
    bin_dir = pathlib.Path(bin_dir)
    return {
        "SampleApp.exe": (bin_dir / "SampleApp11.exe").read_bytes(),
        "notes.txt": NOTES,
        "help.zip": help_archive(),
        "ComServerSample.dll": (bin_dir / "ComServerSample.dll").read_bytes(),
    }


def installed_files(bin_dir):
    """Relative path in the application folder -> the bytes it must hold after the update."""
    published = published_files(bin_dir)
    files = {
        "SampleApp.exe": published["SampleApp.exe"],
        "data/notes.txt": NOTES,
        "bin/ComServerSample.dll": published["ComServerSample.dll"],
    }
    for name, data in HELP_ENTRIES:
        if data is not None:
            files["help/" + name] = data
    return files


def file_element(name, data, **flags):
    attributes = "".join(f' {key}="{value}"' for key, value in flags.items())
    return (f'<File Name="{name}" Src="files/" Size="{len(data)}" CRC="{zlib.crc32(data):08X}"'
            f'{attributes}/>')


def description(published, update_type="Silent", restart="Automatic"):
    key_path = REGISTRY_KEY.split("\\")[1:]
    keys_open = '<Key Name="HKEY_CURRENT_USER">' + "".join(f'<Key Name="{k}">' for k in key_path)
    keys_close = "</Key>" * (len(key_path) + 1)
    return (
        "<Norvane>\r\n"
        f"  <UpdateVersion>{VERSION}</UpdateVersion>\r\n"
        f"  <UpdateType>{update_type}</UpdateType>\r\n"
        f"  <Restart>{restart}</Restart>\r\n"
        "  <FileList>\r\n"
        '    <Directory Name="&lt;ApplicationDir&gt;">\r\n'
        f"      {file_element('SampleApp.exe', published['SampleApp.exe'], ByVersion=VERSION)}\r\n"
        f'      <Directory Name="data">{file_element("notes.txt", published["notes.txt"], ReadOnly="True")}</Directory>\r\n'
        f'      <Directory Name="help">{file_element("help.zip", published["help.zip"], Unzip="True")}</Directory>\r\n'
        f'      <Directory Name="bin">{file_element("ComServerSample.dll", published["ComServerSample.dll"], Register="True")}'
        "</Directory>\r\n"
        "    </Directory>\r\n"
        "  </FileList>\r\n"
        f'  <Registry>{keys_open}<Value Name="{REGISTRY_VALUE}" Action="Add REG_SZ {VERSION}"/>'
        f"{keys_close}</Registry>\r\n"
        "</Norvane>\r\n")


def publish(root, bin_dir, security_code=None, run_windows=None, **description_fields):
    """Writes the sample update into `root`; signs it with norvanetool when a code is given
    (run_windows(program, *arguments, cwd=...) runs a Windows program)."""
    root = pathlib.Path(root)
    published = published_files(bin_dir)
    files = root / "files"
    files.mkdir(parents=True, exist_ok=True)
    for name, data in published.items():
        (files / name).write_bytes(data)
    (root / "update.xml").write_bytes(description(published, **description_fields).encode("utf-8"))
    if security_code:
        signed = run_windows(pathlib.Path(bin_dir) / "norvanetool.exe", "sign", "update.xml", security_code,
                             cwd=root)
        if signed.returncode != 0:
            raise RuntimeError("norvanetool sign failed: " + signed.stderr.decode(errors="replace"))


def windows_to_unix(path, prefix):
    """A path on C:\\ (the Wine prefix's drive) or Z:\\ (the machine's root) as a path of this
    machine."""
    drive, _, rest = path.partition(":")
    roots = {"C": pathlib.Path(prefix) / "drive_c", "Z": pathlib.Path("/")}
    if drive.upper() not in roots:
        raise ValueError(path)
    return roots[drive.upper()] / pathlib.PureWindowsPath(rest.lstrip("\\")).as_posix()


def registry_value(key, name, env):
    """The data of a registry value as `reg query` shows it, or None."""
    result = subprocess.run(["wine", "reg", "query", key, "/v", name], env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    if result.returncode != 0:
        return None
    for line in result.stdout.decode(errors="replace").splitlines():
        parts = line.strip().split(None, 2)
        if len(parts) >= 2 and parts[0] == name and parts[1].startswith("REG_"):
            return parts[2] if len(parts) == 3 else ""
    return None


def delete_registry_key(key, env):
    subprocess.run(["wine", "reg", "delete", key, "/f"], env=env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def file_version(path):
    """The file version of a Windows program or library as "a.b.c.d", or None."""
    try:
        import pefile
        image = pefile.PE(str(path), fast_load=True)
        image.parse_data_directories(
            directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
        fixed = image.VS_FIXEDFILEINFO[0]
    except Exception:
        return None
    return "%d.%d.%d.%d" % (fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF,
                            fixed.FileVersionLS >> 16, fixed.FileVersionLS & 0xFFFF)


def listing(folder):
    """What a folder holds, one line per file, sorted: path, size, CRC-32 and file version."""
    folder = pathlib.Path(folder)
    lines = []
    for path in sorted(p for p in folder.rglob("*") if p.is_file()):
        data = path.read_bytes()
        version = file_version(path) if path.suffix.lower() in (".exe", ".dll") else None
        read_only = "" if path.stat().st_mode & 0o222 else "  read-only"
        lines.append(f"{path.relative_to(folder).as_posix():32} {len(data):>8} bytes  "
                     f"CRC {zlib.crc32(data):08X}{'  version ' + version if version else ''}{read_only}")
    return lines


def run_wine(program, *arguments, cwd):
    return subprocess.run(["wine", str(program), *[str(a) for a in arguments]], cwd=cwd,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def main():
    if len(sys.argv) in (4, 5) and sys.argv[1] == "publish":
        publish(sys.argv[2], sys.argv[3], sys.argv[4] if len(sys.argv) == 5 else None, run_wine)
    elif len(sys.argv) == 3 and sys.argv[1] == "list":
        print("\n".join(listing(sys.argv[2])))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes small hand-made PDFs into the folder given: make_pdf <folder> <name> <kind>.

Kinds: text (one page), three (three pages, the middle one blank), image (one
page with a drawing and no text), broken (not a PDF), huge (a sparse file
over 200 MiB that starts like a PDF), encrypted (one page that opens only
with a password, which the empty one is not), truncated (the first half of
a text one, as a copy cut short leaves it).
"""
import sys


def pdf(pages, trailer=b""):
    """A PDF with one page per content stream (bytes), Helvetica as F1; `trailer` adds to its trailer."""
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", None,
               b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"]
    kids = []
    for content in pages:
        stream = b"<< /Length %d >>\nstream\n%s\nendstream" % (len(content), content)
        objects.append(stream)
        objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                       b"/Resources << /Font << /F1 3 0 R >> >> /Contents %d 0 R >>" % len(objects))
        kids.append(b"%d 0 R" % len(objects))
    objects[1] = b"<< /Type /Pages /Kids [%s] /Count %d >>" % (b" ".join(kids), len(kids))
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for number, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n%s\nendobj\n" % (number, body)
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root 1 0 R %s>>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, trailer, xref)
    return bytes(out)


# The standard security handler (revision 2) with owner and user password
# checks that no password, the empty one included, passes: a reader must ask
# for one before it reads anything.
ENCRYPTED = (b"/Encrypt << /Filter /Standard /V 1 /R 2 /P -4 /O <" + b"11" * 32 + b"> /U <" + b"22" * 32 + b"> >> "
             b"/ID [<" + b"33" * 16 + b"> <" + b"33" * 16 + b">] ")


def text(line):
    return b"BT /F1 24 Tf 72 700 Td (" + line.encode("cp1252") + b") Tj ET"


def main():
    folder, name, kind = sys.argv[1:4]
    path = f"{folder}/{name}"
    if kind == "huge":
        with open(path, "wb") as out:
            out.write(b"%PDF-1.4\n")
            out.truncate(201 * 1024 * 1024)
        return
    body = {
        "text": lambda: pdf([text("Olá, manual do Kestrova")]),
        "three": lambda: pdf([text("Primeira página"), b"", text("Terceira página")]),
        "image": lambda: pdf([b"0 0 1 rg 100 100 200 200 re f"]),
        "broken": lambda: b"isto nao e um PDF\n",
        "encrypted": lambda: pdf([text("Segredo")], ENCRYPTED),
        "truncated": lambda: pdf([text("Olá, manual do Kestrova")])[:300],
    }[kind]()
    with open(path, "wb") as out:
        out.write(body)


main()

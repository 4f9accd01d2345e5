"""An independent reader and writer of the contacts view's files, for its tests.

vCards are read and written with python3-vobject, quoted-printable with the standard library
(vobject writes no vCard 2.1), CSV with the csv module. Commands, JSON on standard input and
output:

  read-vcf   {"text": ...}               -> {"cards": [...], "long_lines": [...], "bad_utf8": n}
  write-vcf  {"cards": [card spec, ...]} -> {"text": ...}
  read-csv   {"text": ...}               -> {"rows": [[cell, ...], ...]}
  write-csv  {"rows": [...], "delimiter": ";"} -> {"text": ...}
"""

import base64
import csv
import io
import json
import quopri
import sys

import vobject


def params_of(line):
    return {key.upper(): list(values) for key, values in line.params.items()}


def types_of(line):
    types = []
    for value in line.params.get("TYPE", []):
        types.extend(part.strip().lower() for part in value.split(",") if part.strip())
    return types


def read_card(card):
    def values(name):
        return card.contents.get(name, [])

    def first(name):
        found = values(name)
        return found[0].value if found else None

    out = {"version": first("version"), "fn": first("fn"), "kind": first("kind")}
    n = first("n")
    out["n"] = [n.family, n.given, n.additional, n.prefix, n.suffix] if n else None
    out["org"] = first("org")
    out["title"] = first("title")
    out["emails"] = [{"value": line.value, "types": types_of(line)} for line in values("email")]
    out["tels"] = [{"value": line.value, "types": types_of(line)} for line in values("tel")]
    out["adr"] = [
        [a.value.box, a.value.extended, a.value.street, a.value.city, a.value.region,
         a.value.code, a.value.country]
        for a in values("adr")
    ]
    out["bday"] = first("bday")
    out["note"] = first("note")
    out["urls"] = [line.value for line in values("url")]
    photos = []
    for line in values("photo"):
        value = line.value
        if isinstance(value, bytes):
            photos.append({"data": base64.b64encode(value).decode(), "params": params_of(line)})
        else:
            photos.append({"uri": value, "params": params_of(line)})
    out["photos"] = photos
    out["show_as"] = first("x-abshowas")
    out["adr_types"] = [types_of(a) for a in values("adr")]
    out["uid"] = first("uid")
    out["nickname"] = first("nickname")
    out["categories"] = first("categories")
    out["members"] = [line.value for line in values("member")]
    return out


def read_vcf(request):
    text = request["text"]
    raw = text.encode("utf-8")
    long_lines, bad = [], 0
    for line in raw.split(b"\r\n"):
        if len(line) > 75:
            long_lines.append(line.decode("utf-8", "replace"))
        try:
            line.decode("utf-8")
        except UnicodeDecodeError:
            bad += 1
    cards = [read_card(card) for card in vobject.readComponents(text)]
    return {"cards": cards, "long_lines": long_lines, "bad_utf8": bad}


def qp(value, charset):
    encoded = quopri.encodestring(value.encode(charset)).decode("ascii")
    return encoded.replace("\n", "\r\n").rstrip("\r\n")


def write_21(spec):
    charset = spec.get("charset", "UTF-8")
    lines = ["BEGIN:VCARD", "VERSION:2.1"]

    def text(name, value):
        lines.append(f"{name};CHARSET={charset};ENCODING=QUOTED-PRINTABLE:{qp(value, charset)}")

    if spec.get("n"):
        text("N", ";".join(spec["n"]))
    if spec.get("fn"):
        text("FN", spec["fn"])
    for email in spec.get("emails", []):
        prefix = f"{email['group']}." if email.get("group") else ""
        bare = "".join(";" + t.upper() for t in email.get("types", []))
        lines.append(f"{prefix}EMAIL{bare}:{email['value']}")
    for tel in spec.get("tels", []):
        bare = "".join(";" + t.upper() for t in tel.get("types", []))
        lines.append(f"TEL{bare}:{tel['value']}")
    if spec.get("adr"):
        text("ADR;WORK", ";".join(spec["adr"]))
    if spec.get("note"):
        text("NOTE", spec["note"])
    if spec.get("bday"):
        lines.append(f"BDAY:{spec['bday']}")
    if spec.get("photo"):
        data = spec["photo"]["data"]
        chunks = [data[i:i + 72] for i in range(0, len(data), 72)]
        lines.append(f"PHOTO;ENCODING=BASE64;TYPE={spec['photo']['type']}:")
        lines.extend("  " + chunk for chunk in chunks)
        lines.append("")
    lines.append("END:VCARD")
    return "\r\n".join(lines) + "\r\n"


def write_30_or_40(spec):
    card = vobject.vCard()
    version = spec["version"]
    if version != "3.0":
        card.add("version").value = version
    if spec.get("kind"):
        card.add("kind").value = spec["kind"]
    if spec.get("fn"):
        card.add("fn").value = spec["fn"]
    if spec.get("n"):
        family, given, additional, prefix, suffix = spec["n"]
        card.add("n").value = vobject.vcard.Name(
            family=family, given=given, additional=additional, prefix=prefix, suffix=suffix)
    if spec.get("org"):
        card.add("org").value = spec["org"]
    for email in spec.get("emails", []):
        line = card.add("email", group=email.get("group"))
        line.value = email["value"]
        if email.get("types"):
            line.params["TYPE"] = [",".join(email["types"])] if version == "4.0" else email["types"]
        if email.get("pref"):
            line.params["PREF"] = [str(email["pref"])]
        if email.get("label"):
            card.add("x-ablabel", group=email["group"]).value = email["label"]
    for tel in spec.get("tels", []):
        line = card.add("tel", group=tel.get("group"))
        line.value = ("tel:" + tel["value"]) if tel.get("uri") else tel["value"]
        if tel.get("uri"):
            line.params["VALUE"] = ["uri"]
        if tel.get("types"):
            line.params["TYPE"] = [",".join(tel["types"])] if version == "4.0" else tel["types"]
        if tel.get("label"):
            card.add("x-ablabel", group=tel["group"]).value = tel["label"]
    if spec.get("adr"):
        box, extended, street, city, region, code, country = spec["adr"]
        card.add("adr").value = vobject.vcard.Address(
            box=box, extended=extended, street=street, city=city, region=region, code=code,
            country=country)
    for more in spec.get("adrs", []):
        box, extended, street, city, region, code, country = more["parts"]
        line = card.add("adr")
        line.value = vobject.vcard.Address(
            box=box, extended=extended, street=street, city=city, region=region, code=code,
            country=country)
        if more.get("types"):
            line.params["TYPE"] = more["types"]
    if spec.get("uid"):
        card.add("uid").value = spec["uid"]
    if spec.get("nickname"):
        card.add("nickname").value = spec["nickname"]
    if spec.get("categories"):
        card.add("categories").value = spec["categories"]
    for member in spec.get("members", []):
        card.add("member").value = member
    if spec.get("note"):
        card.add("note").value = spec["note"]
    if spec.get("bday"):
        card.add("bday").value = spec["bday"]
    if spec.get("photo"):
        photo = spec["photo"]
        line = card.add("photo")
        if version == "4.0":
            line.value = f"data:image/{photo['type'].lower()};base64,{photo['data']}"
        else:
            line.value = base64.b64decode(photo["data"])
            line.encoding_param = "b"
            line.type_param = photo["type"]
    return card.serialize(validate=bool(spec.get("fn")))


def write_vcf(request):
    texts = []
    for spec in request["cards"]:
        texts.append(write_21(spec) if spec["version"] == "2.1" else write_30_or_40(spec))
    return {"text": "".join(texts)}


def read_csv(request):
    return {"rows": list(csv.reader(io.StringIO(request["text"], newline="")))}


def write_csv(request):
    out = io.StringIO(newline="")
    writer = csv.writer(out, delimiter=request.get("delimiter", ","), lineterminator="\r\n")
    writer.writerows(request["rows"])
    return {"text": out.getvalue()}


COMMANDS = {"read-vcf": read_vcf, "write-vcf": write_vcf, "read-csv": read_csv,
            "write-csv": write_csv}

if __name__ == "__main__":
    answer = COMMANDS[sys.argv[1]](json.load(sys.stdin))
    json.dump(answer, sys.stdout, ensure_ascii=False)

"""conncheck-report --json as a script meets it, on a log of a run cut short.

  validate_json.py CONNCHECK_REPORT SCHEMA LOG

The document validates against the schema (JSON Schema draft 2020-12, checked by Debian's
python3-jsonschema), as does the documentation's sample, and near misses do not, so the check
can fail; the overview of a log named twice counts its run once; --overview alone validates
too; --html beside --json writes the page too; a missing file gives an entry with its error, in its place; without --json the
program prints the text summary, the same with or without --html.
"""
import copy
import json
import os
import subprocess
import sys
import tempfile

import jsonschema

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAILED: " + what)


def run(*args):
    return subprocess.run(list(args), capture_output=True, timeout=30)


def main():
    program, schema_path, log = sys.argv[1:4]
    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    check(schema.get("$schema") == "https://json-schema.org/draft/2020-12/schema",
          "the schema names draft 2020-12")
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)

    with tempfile.TemporaryDirectory() as tmp:
        page = os.path.join(tmp, "page.html")
        missing = os.path.join(tmp, "missing.txt")
        both = run(program, "--json", "--html", page, log, missing, log)
        check(both.returncode == 1, "exit status 1 for the missing file, got %d" % both.returncode)
        check(b"missing.txt: cannot be read" in both.stderr, "the error on standard error too")
        doc = json.loads(both.stdout.decode("utf-8"))
        errors = [e.message for e in validator.iter_errors(doc)]
        check(not errors, "the document validates: %s" % errors[:3])
        check(os.path.getsize(page) > 1000 and open(page, encoding="utf-8").read().startswith(
            "<!DOCTYPE html>"), "--html beside --json writes the page")
        names = [entry["name"] for entry in doc["logs"]]
        check(names == [log, missing, log], "one entry per file, in order: %s" % names)
        check(doc["logs"][1].get("error", "").startswith("cannot be read (") and "runs" not in doc["logs"][1],
              "the missing file's entry holds its error")
        rows = doc["logs"][0]["runs"][0]["rows"]
        kinds = [row["kind"] for row in rows]
        check(kinds == ["success", "success", "failed", "failed"], "rows as the log ran: %s" % kinds)
        check((doc["logs"][0]["runs"][0]["notReached"] or "").startswith(
            "Not reached (the run ended before them): #5-#"),
              "what the run never reached, in one line: %s" % doc["logs"][0]["runs"][0]["notReached"])
        check(rows[0]["phasesMs"]["tls"] is None and rows[0]["cells"]["TLS ms"] == "-",
              "plain HTTP has no TLS phase")
        check(isinstance(rows[1]["phasesMs"]["tls"], (int, float)), "HTTPS has a TLS number")
        check(doc["logs"][0]["runs"][0]["diagnosis"]["id"] != "", "the cause has an id")
        with_also = copy.deepcopy(doc)
        with_also["logs"][0]["runs"][0]["diagnosis"]["also"].append(
            {"id": "timed-out", "sentence": "Timed out."})
        check(validator.is_valid(with_also), "an also with its id and sentence validates")
        zscaler = {"name": "Zscaler", "kind": "company cloud gateway", "audience": "company"}
        with_product = copy.deepcopy(doc)
        with_product["logs"][0]["runs"][0]["diagnosis"]["product"] = dict(zscaler)
        with_product["overview"]["causes"][0]["runs"][0]["product"] = dict(zscaler)
        with_product["overview"]["products"] = [{"product": dict(zscaler), "count": 1, "share": 1}]
        check(validator.is_valid(with_product), "an inspecting product and its count validate")
        # The same log named twice: two runs read, one run counted, the missing file listed.
        overview = doc.get("overview", {})
        check(overview.get("runs") == 1 and overview.get("duplicates") == 1 and
              overview.get("logs") == 2, "the overview counts the run sent twice once: %s" %
              {k: overview.get(k) for k in ("runs", "duplicates", "logs")})
        check([r["file"] for r in overview.get("refused", [])] == [missing],
              "the overview lists the missing file")
        alone = run(program, "--json", "--overview", log, missing)
        alone_doc = json.loads(alone.stdout.decode("utf-8"))
        errors = [e.message for e in validator.iter_errors(alone_doc)]
        check(not errors and "logs" not in alone_doc and alone_doc["overview"]["runs"] == 1,
              "--overview --json: the overview alone, valid: %s" % errors[:3])

        # Near misses: each breaks one rule the schema states, and must be refused.
        def broken(change):
            d = copy.deepcopy(doc)
            change(d)
            return d

        first_row = lambda d: d["logs"][0]["runs"][0]["rows"][0]
        misses = {
            "a phase as a string": broken(
                lambda d: first_row(d)["phasesMs"].__setitem__("connect", "2.655")),
            "no schemaVersion": broken(lambda d: d.pop("schemaVersion")),
            "the earlier schemaVersion": broken(lambda d: d.__setitem__("schemaVersion", 2)),
            "an also as a bare sentence": broken(
                lambda d: d["logs"][0]["runs"][0]["diagnosis"]["also"].append("Timed out.")),
            "an also without its id": broken(
                lambda d: d["logs"][0]["runs"][0]["diagnosis"]["also"].append(
                    {"sentence": "Timed out."})),
            "a share above 1": broken(
                lambda d: d["overview"]["causes"][0].__setitem__("share", 1.5)),
            "a run line without its cause": broken(
                lambda d: d["overview"]["causes"][0]["runs"][0].pop("cause")),
            "no changes": broken(lambda d: d.pop("changes")),
            "an entry with runs and an error": broken(
                lambda d: d["logs"][0].__setitem__("error", "x")),
            "a row without its why-lines": broken(lambda d: first_row(d).pop("why")),
            "a diagnosis without its product (null where none)": broken(
                lambda d: d["logs"][0]["runs"][0]["diagnosis"].pop("product")),
            "a product run by someone the schema does not name": broken(
                lambda d: d["logs"][0]["runs"][0]["diagnosis"].__setitem__(
                    "product", {"name": "Zscaler", "kind": "company cloud gateway",
                                "audience": "home"})),
            "a product count without its product": broken(
                lambda d: d["overview"].__setitem__(
                    "products", [{"product": None, "count": 1, "share": 1}])),
            "a negative time": broken(
                lambda d: first_row(d)["phasesMs"].__setitem__("total", -1)),
        }
        for what, d in misses.items():
            check(not validator.is_valid(d), "refused: " + what)

        # The sample the documentation shows is a real document too.
        sample = os.path.join(os.path.dirname(schema_path), "report-sample.json")
        with open(sample, encoding="utf-8") as f:
            errors = [e.message for e in validator.iter_errors(json.load(f))]
        check(not errors, "docs/report-sample.json validates: %s" % errors[:3])

        text = run(program, log)
        text_and_page = run(program, "--html", page, log)
        check(text.returncode == 0 and text.stdout == text_and_page.stdout,
              "the summary is the same with --html")
        heading = doc["logs"][0]["runs"][0]["heading"]
        check(not text.stdout.lstrip().startswith(b"{") and heading.encode() in text.stdout,
              "without --json the summary is text")
    print("%d checks failed" % len(failures) if failures else "all checks hold")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

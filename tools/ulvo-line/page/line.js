// The line's page: a unit's downloads and the yield, read from this server's JSON. Every text
// from the store goes into the page as text (textContent), never as markup.
"use strict";

function cell(row, text, className) {
  const td = document.createElement("td");
  td.textContent = text === null || text === undefined ? "" : String(text);
  if (className) {
    td.className = className;
  }
  row.appendChild(td);
}

function clear(element) {
  while (element.firstChild) {
    element.removeChild(element.firstChild);
  }
}

async function readJson(url) {
  const response = await fetch(url, { headers: { Accept: "application/json" } });
  const body = await response.json();
  if (!response.ok) {
    throw new Error(body.error || response.statusText);
  }
  return body;
}

function localTime(iso) {
  const when = new Date(iso);
  return isNaN(when) ? iso : when.toLocaleString();
}

async function findUnit(event) {
  event.preventDefault();
  const serial = document.getElementById("unit-serial").value.trim();
  const said = document.getElementById("unit-said");
  const table = document.getElementById("unit-table");
  const body = table.tBodies[0];
  clear(body);
  table.hidden = true;
  if (serial === "") {
    return;
  }
  said.textContent = "Looking…";
  try {
    const downloads = await readJson("/api/units/" + encodeURIComponent(serial));
    said.textContent = downloads.length === 0
      ? "No download of " + serial + " in the line store."
      : downloads.length + " download(s) of " + serial + ", newest first.";
    for (const d of downloads) {
      const row = body.insertRow();
      cell(row, localTime(d.started));
      cell(row, d.station);
      cell(row, d.slot);
      cell(row, d.port);
      cell(row, d.image);
      cell(row, d.ok ? "passed" : "failed: " + d.outcome, d.ok ? "passed" : "failed");
      cell(row, d.reason);
    }
    table.hidden = downloads.length === 0;
  } catch (error) {
    said.textContent = "Could not look: " + error.message;
  }
}

async function countYield(event) {
  event.preventDefault();
  const form = document.getElementById("yield-form");
  const said = document.getElementById("yield-said");
  const table = document.getElementById("yield-table");
  const body = table.tBodies[0];
  const query = new URLSearchParams();
  for (const [name, value] of new FormData(form)) {
    if (String(value).trim() !== "") {
      query.set(name, String(value).trim());
    }
  }
  clear(body);
  table.hidden = true;
  said.textContent = "Counting…";
  try {
    const report = await readJson("/api/yield?" + query.toString());
    said.textContent = report.records + " record(s) in the line store" +
      (report.station === null ? "" : ", station " + report.station) + ".";
    for (const f of report.groups.concat([Object.assign({}, report.total, { group: "(all)" })])) {
      const row = body.insertRow();
      cell(row, f.group);
      cell(row, f.downloads, "number");
      cell(row, f.units, "number");
      cell(row, f.units_passed, "number");
      cell(row, f.units_failed, "number");
      cell(row, f.first_pass_yield === null ? "" : f.first_pass_yield.toFixed(1) + " %", "number");
      cell(row, f.units_per_hour === null ? "" : f.units_per_hour.toFixed(1), "number");
    }
    table.hidden = false;
  } catch (error) {
    said.textContent = "Could not count: " + error.message;
  }
}

document.addEventListener("DOMContentLoaded", () => {
  document.getElementById("unit-form").addEventListener("submit", findUnit);
  document.getElementById("yield-form").addEventListener("submit", countYield);
});

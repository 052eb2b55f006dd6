// The guests' page: search as you type, "Sing this" under a name kept in
// this browser, and the queue read again every second. Everything from the
// karaoke is put in the page as text (textContent), never as markup.
"use strict";

const NAME_KEY = "karaoke-singer-name";
const POLL_MS = 1000;
const $ = (id) => document.getElementById(id);

let pendingSong = null;
let searchTimer = null;
let searchSerial = 0;
let lastQueue = null;

function storedName() {
  try { return localStorage.getItem(NAME_KEY) || ""; } catch (e) { return ""; }
}
function storeName(name) {
  try { localStorage.setItem(NAME_KEY, name); } catch (e) { /* private mode: ask again */ }
}
// Names compare as the karaoke compares them: blanks squeezed, case and accents ignored.
function fold(text) {
  return text.trim().replace(/\s+/g, " ").normalize("NFD").replace(/[\u0300-\u036f]/g, "")
    .toLowerCase();
}

function element(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

function say(text, isError) {
  $("message").textContent = text;
  $("message").classList.toggle("error", !!isError);
}

function showWho() {
  const name = storedName();
  $("who").hidden = name === "";
  $("who-name").textContent = name;
}

async function search() {
  const query = $("search").value;
  const serial = ++searchSerial;
  if (query.trim() === "") {
    $("results").replaceChildren();
    say("");
    return;
  }
  try {
    const answer = await fetch("api/search?q=" + encodeURIComponent(query), { cache: "no-store" });
    if (serial !== searchSerial) return;  // a later search is on its way
    if (!answer.ok) throw new Error(String(answer.status));
    showResults((await answer.json()).songs || []);
  } catch (e) {
    if (serial === searchSerial) say("The search did not answer; try again.", true);
  }
}

function showResults(songs) {
  const items = songs.map((song) => {
    const item = element("li");
    const text = element("span", "text");
    text.append(element("span", "title", song.title));
    if (song.detail) text.append(element("span", "detail", song.detail));
    const button = element("button", "sing", "Sing this");
    button.type = "button";
    button.addEventListener("click", () => singThis(song));
    item.append(text, button);
    return item;
  });
  $("results").replaceChildren(...items);
  say(songs.length === 0 ? "No song has these words." : "");
}

function singThis(song) {
  const name = storedName();
  if (name === "") {
    pendingSong = song;
    $("name-ok").textContent = "Sing this";
    $("name-form").hidden = false;
    $("name").focus();
    return;
  }
  queueSong(song, name);
}

async function queueSong(song, name) {
  say("Asking for " + song.title + "…");
  try {
    const answer = await fetch("api/add", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ song: song.id, name: name }),
    });
    const reply = await answer.json().catch(() => ({}));
    if (!answer.ok) {
      say("Not queued: " + (reply.error || "the karaoke said no (" + answer.status + ")."), true);
      return;
    }
    say("Queued: " + song.title + " for " + name + ".");
    refreshQueue();
  } catch (e) {
    say("The karaoke did not answer; try again.", true);
  }
}

// When an entry is expected to start, from the seconds until then.
function startText(startsIn, place) {
  if (startsIn < 90) return place === 0 ? "next" : "in about a minute";
  const minutes = Math.round(startsIn / 60);
  const at = new Date(Date.now() + startsIn * 1000);
  const clock = at.toLocaleTimeString([], { hour: "2-digit", minute: "2-digit" });
  return (place === 0 ? "next, " : "") + "about " + clock + " (in " + minutes + " min)";
}

function showQueue(state) {
  const mine = fold(storedName());
  const singing = $("singing");
  singing.replaceChildren();
  if (state.singing) {
    singing.append("Now singing: ", element("strong", "", state.singing.singer), " — " +
      state.singing.title);
  }
  const items = state.queue.map((entry, place) => {
    const own = mine !== "" && fold(entry.singer) === mine;
    const item = element("li", own ? "mine" : "");
    const text = element("span", "text");
    text.append(element("span", "title", entry.title),
      element("span", "detail", entry.singer),
      element("span", "when", startText(Math.max(0, entry.startsAt - state.now), place)));
    item.append(text);
    if (own) item.append(element("span", "badge", "you"));
    return item;
  });
  $("queue").replaceChildren(...items);
  $("empty").hidden = state.queue.length > 0 || !!state.singing;
}

async function refreshQueue() {
  try {
    const answer = await fetch("api/queue", { cache: "no-store" });
    if (!answer.ok) throw new Error(String(answer.status));
    lastQueue = await answer.json();
    $("offline").hidden = true;
    showQueue(lastQueue);
  } catch (e) {
    $("offline").hidden = false;
  }
}

function start() {
  showWho();
  $("search").addEventListener("input", () => {
    clearTimeout(searchTimer);
    searchTimer = setTimeout(search, 150);
  });
  $("name-form").addEventListener("submit", (event) => {
    event.preventDefault();
    const name = $("name").value.trim().replace(/\s+/g, " ");
    if (name === "" || [...name].length > 32) {
      say("A name has 1 to 32 characters.", true);
      return;
    }
    storeName(name);
    showWho();
    $("name-form").hidden = true;
    if (pendingSong) queueSong(pendingSong, name);
    pendingSong = null;
    if (lastQueue) showQueue(lastQueue);
  });
  $("name-cancel").addEventListener("click", () => {
    $("name-form").hidden = true;
    pendingSong = null;
  });
  $("change-name").addEventListener("click", () => {
    pendingSong = null;
    $("name-ok").textContent = "Keep this name";
    $("name").value = storedName();
    $("name-form").hidden = false;
    $("name").focus();
  });
  refreshQueue();
  setInterval(refreshQueue, POLL_MS);
}

start();

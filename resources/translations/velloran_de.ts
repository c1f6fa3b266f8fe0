<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE" sourcelanguage="en">
<context>
    <name>L</name>
    <message>
        <source>Security check</source>
        <translation>Sicherheitsprüfung</translation>
    </message>
    <message>
        <source>Code health</source>
        <translation>Code-Zustand</translation>
    </message>
    <message>
        <source>Server health</source>
        <translation>Server-Zustand</translation>
    </message>
    <message>
        <source>Check for updates…</source>
        <translation>Nach Updates suchen…</translation>
    </message>
    <message>
        <source>Check for updates</source>
        <translation>Nach Updates suchen</translation>
    </message>
    <message>
        <source>Later</source>
        <translation>Später</translation>
    </message>
    <message>
        <source>Install and relaunch</source>
        <translation>Installieren und neu starten</translation>
    </message>
    <message>
        <source>Version %@ (build %@) is available.</source>
        <translation>Version %@ (Build %@) ist verfügbar.</translation>
    </message>
    <message>
        <source>You&apos;re up to date (build %@).</source>
        <translation>Du bist auf dem neuesten Stand (Build %@).</translation>
    </message>
    <message>
        <source>The app quits, updates itself and reopens — takes a few seconds.</source>
        <translation>Die App wird beendet, aktualisiert sich und öffnet sich wieder — dauert ein paar Sekunden.</translation>
    </message>
    <message>
        <source>Could not reach the update server.</source>
        <translation>Der Update-Server ist nicht erreichbar.</translation>
    </message>
    <message>
        <source>The update could not be installed.</source>
        <translation>Das Update konnte nicht installiert werden.</translation>
    </message>
    <message>
        <source>The update could not be verified.</source>
        <translation>Das Update konnte nicht überprüft werden.</translation>
    </message>
    <message>
        <source>The update could not be downloaded.</source>
        <translation>Das Update konnte nicht heruntergeladen werden.</translation>
    </message>
    <message>
        <source>1 participant</source>
        <translation>1 Teilnehmer</translation>
    </message>
    <message>
        <source>participants</source>
        <translation>Teilnehmer</translation>
    </message>
    <message>
        <source>Mac updated — picking your request back up.</source>
        <translation>Der Mac ist aktualisiert — ich mache mit deiner Anfrage weiter.</translation>
    </message>
    <message>
        <source>The app is updating on the Mac — quick pause; I&apos;ll pick your messages back up as soon as it&apos;s relaunched.</source>
        <translation>Die App wird auf dem Mac aktualisiert — kurze Pause, ich mache mit deinen Nachrichten weiter, sobald sie neu gestartet ist.</translation>
    </message>
    <message>
        <source>The Mac is offline — I&apos;ll pick your messages back up when it&apos;s back.</source>
        <translation>Der Mac ist offline — ich mache mit deinen Nachrichten weiter, sobald er wieder da ist.</translation>
    </message>
    <message>
        <source>⚠️ The click couldn&apos;t be verified — the Mac didn&apos;t respond. Try again.</source>
        <translation>⚠️ Der Klick konnte nicht bestätigt werden — der Mac hat nicht geantwortet. Versuch es nochmal.</translation>
    </message>
    <message>
        <source>⚠️ The screenshot didn&apos;t work — the Mac didn&apos;t respond. Try again.</source>
        <translation>⚠️ Der Screenshot hat nicht geklappt — der Mac hat nicht geantwortet. Versuch es nochmal.</translation>
    </message>
    <message>
        <source>⚠️ The sequence couldn&apos;t be verified — the Mac didn&apos;t respond. Try again.</source>
        <translation>⚠️ Die Sequenz konnte nicht bestätigt werden — der Mac hat nicht geantwortet. Versuch es nochmal.</translation>
    </message>
    <message>
        <source>Reset the context</source>
        <translation>Kontext zurückgesetzt</translation>
    </message>
    <message>
        <source>Reset the context (kept the recent messages)</source>
        <translation>Kontext zurückgesetzt (letzte Nachrichten behalten)</translation>
    </message>
    <message>
        <source>Using Chrome</source>
        <translation>Mit Chrome</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Aktualisieren</translation>
    </message>
    <message>
        <source>Preview</source>
        <translation>Vorschau</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Reset</translation>
    </message>
    <message>
        <source>Accounts</source>
        <translation>Konten</translation>
    </message>
    <message>
        <source>Add account</source>
        <translation>Konto hinzufügen</translation>
    </message>
    <message>
        <source>Add account…</source>
        <translation>Konto hinzufügen…</translation>
    </message>
    <message>
        <source>Claude account</source>
        <translation>Claude-Konto</translation>
    </message>
    <message>
        <source>No account</source>
        <translation>Kein Konto</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>Konto</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>Account switched.</source>
        <translation>Konto gewechselt.</translation>
    </message>
    <message>
        <source>Start sign-in</source>
        <translation>Anmeldung starten</translation>
    </message>
    <message>
        <source>Switching the account starts a fresh Claude context for this conversation (the visible history stays).</source>
        <translation>Ein Kontowechsel startet für dieses Gespräch einen neuen Claude-Kontext (der sichtbare Verlauf bleibt).</translation>
    </message>
    <message>
        <source>This conversation runs on its own server: switching moves the account&apos;s credentials to that server.</source>
        <translation>Dieses Gespräch läuft auf einem eigenen Server: Beim Wechsel werden die Zugangsdaten des Kontos auf diesen Server verschoben.</translation>
    </message>
    <message>
        <source>Add another Claude account to the Mac. It gets its own sign-in and quota, and any conversation can then run on it.</source>
        <translation>Füge dem Mac ein weiteres Claude-Konto hinzu. Es bekommt eine eigene Anmeldung und ein eigenes Kontingent, und jedes Gespräch kann dann darauf laufen.</translation>
    </message>
    <message>
        <source>Manage Claude accounts in the AI tab</source>
        <translation>Claude-Konten im KI-Tab verwalten</translation>
    </message>
    <message>
        <source>Moving this conversation to another account restarts its Claude context — the visible history stays.</source>
        <translation>Wenn du dieses Gespräch auf ein anderes Konto verschiebst, startet sein Claude-Kontext neu — der sichtbare Verlauf bleibt.</translation>
    </message>
    <message>
        <source>Pick a specific account for this conversation</source>
        <translation>Wähle ein bestimmtes Konto für dieses Gespräch</translation>
    </message>
    <message>
        <source>Could not switch the account</source>
        <translation>Das Konto konnte nicht gewechselt werden</translation>
    </message>
    <message>
        <source>Could not export the account from its server</source>
        <translation>Das Konto konnte nicht von seinem Server exportiert werden</translation>
    </message>
    <message>
        <source>Could not import the account on the Mac</source>
        <translation>Das Konto konnte nicht auf dem Mac importiert werden</translation>
    </message>
    <message>
        <source>This account isn&apos;t available on the Mac yet — add it first</source>
        <translation>Dieses Konto ist auf dem Mac noch nicht verfügbar — füge es zuerst hinzu</translation>
    </message>
    <message>
        <source>Could not export this account&apos;s credentials</source>
        <translation>Die Zugangsdaten dieses Kontos konnten nicht exportiert werden</translation>
    </message>
    <message>
        <source>The server&apos;s runner did not accept the account</source>
        <translation>Der Runner des Servers hat das Konto nicht angenommen</translation>
    </message>
    <message>
        <source>The machine running this conversation did not move it to %@</source>
        <translation>Der Rechner, auf dem dieses Gespräch läuft, hat es nicht zu %@ verschoben</translation>
    </message>
    <message>
        <source>Signed in as %@ — you can now assign this account to any conversation.</source>
        <translation>Angemeldet als %@ — du kannst dieses Konto jetzt jedem Gespräch zuweisen.</translation>
    </message>
    <message>
        <source>Using Screenshot</source>
        <translation>Mit Screenshot</translation>
    </message>
    <message>
        <source>Home</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>Timeline</source>
        <translation>Zeitleiste</translation>
    </message>
    <message>
        <source>Online</source>
        <translation>Online</translation>
    </message>
    <message>
        <source>Offline</source>
        <translation>Offline</translation>
    </message>
    <message>
        <source>Server</source>
        <translation>Server</translation>
    </message>
    <message>
        <source>Claude client</source>
        <translation>Claude-Client</translation>
    </message>
    <message>
        <source>Mac client</source>
        <translation>Mac-Client</translation>
    </message>
    <message>
        <source>Move to other Claude account</source>
        <translation>Auf ein anderes Claude-Konto verschieben</translation>
    </message>
    <message>
        <source>Local Mac</source>
        <translation>Lokaler Mac</translation>
    </message>
    <message>
        <source>Linux server</source>
        <translation>Linux-Server</translation>
    </message>
    <message>
        <source>Last seen</source>
        <translation>Zuletzt gesehen</translation>
    </message>
    <message>
        <source>Conversation</source>
        <translation>Gespräch</translation>
    </message>
    <message>
        <source>Conversations</source>
        <translation>Gespräche</translation>
    </message>
    <message>
        <source>Move to %@</source>
        <translation>Zu %@ verschieben</translation>
    </message>
    <message>
        <source>Held on %@</source>
        <translation>Hinterlegt auf %@</translation>
    </message>
    <message>
        <source>%@ keeps this account&apos;s own credentials and quota; conversations you move to it run on it. The client&apos;s main sign-in stays %@.</source>
        <translation>%@ bewahrt die eigenen Zugangsdaten und das eigene Kontingent dieses Kontos auf; Gespräche, die du dorthin verschiebst, laufen darauf. Die Hauptanmeldung des Clients bleibt %@.</translation>
    </message>
    <message>
        <source>unchanged</source>
        <translation>unverändert</translation>
    </message>
    <message>
        <source>Call</source>
        <translation>Anruf</translation>
    </message>
    <message>
        <source>Events</source>
        <translation>Veranstaltungen</translation>
    </message>
    <message>
        <source>Work</source>
        <translation>Arbeit</translation>
    </message>
    <message>
        <source>People</source>
        <translation>Personen</translation>
    </message>
    <message>
        <source>Projects</source>
        <translation>Projekte</translation>
    </message>
    <message>
        <source>My profile</source>
        <translation>Mein Profil</translation>
    </message>
    <message>
        <source>Profile</source>
        <translation>Profil</translation>
    </message>
    <message>
        <source>Accent colour</source>
        <translation>Akzentfarbe</translation>
    </message>
    <message>
        <source>Sets buttons, links and highlights across the app.</source>
        <translation>Bestimmt Schaltflächen, Links und Hervorhebungen in der ganzen App.</translation>
    </message>
    <message>
        <source>App settings</source>
        <translation>App-Einstellungen</translation>
    </message>
    <message>
        <source>Microphone unavailable — try again</source>
        <translation>Mikrofon nicht verfügbar – erneut versuchen</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Speichern</translation>
    </message>
    <message>
        <source>Create</source>
        <translation>Erstellen</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Fertig</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Hinzufügen</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>Bearbeiten</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Kopieren</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Suchen</translation>
    </message>
    <message>
        <source>Join</source>
        <translation>Beitreten</translation>
    </message>
    <message>
        <source>Logout</source>
        <translation>Abmelden</translation>
    </message>
    <message>
        <source>Post</source>
        <translation>Posten</translation>
    </message>
    <message>
        <source>Like</source>
        <translation>Gefällt mir</translation>
    </message>
    <message>
        <source>Reply</source>
        <translation>Antworten</translation>
    </message>
    <message>
        <source>New post</source>
        <translation>Neuer Beitrag</translation>
    </message>
    <message>
        <source>All</source>
        <translation>Alle</translation>
    </message>
    <message>
        <source>Posts</source>
        <translation>Beiträge</translation>
    </message>
    <message>
        <source>Trips</source>
        <translation>Reisen</translation>
    </message>
    <message>
        <source>Job offer</source>
        <translation>Stellenangebot</translation>
    </message>
    <message>
        <source>Job offers</source>
        <translation>Stellenangebote</translation>
    </message>
    <message>
        <source>Role</source>
        <translation>Rolle</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>Beschreibung</translation>
    </message>
    <message>
        <source>Share</source>
        <translation>Teilen</translation>
    </message>
    <message>
        <source>What&apos;s happening?</source>
        <translation>Was gibt&apos;s Neues?</translation>
    </message>
    <message>
        <source>All my communities</source>
        <translation>Alle meine Communities</translation>
    </message>
    <message>
        <source>All posts</source>
        <translation>Alle Beiträge</translation>
    </message>
    <message>
        <source>Filters</source>
        <translation>Filter</translation>
    </message>
    <message>
        <source>Groups</source>
        <translation>Gruppen</translation>
    </message>
    <message>
        <source>Me</source>
        <translation>Ich</translation>
    </message>
    <message>
        <source>On Velloran</source>
        <translation>Auf Velloran</translation>
    </message>
    <message>
        <source>Email</source>
        <translation>E-Mail</translation>
    </message>
    <message>
        <source>Phone</source>
        <translation>Telefon</translation>
    </message>
    <message>
        <source>Follow</source>
        <translation>Folgen</translation>
    </message>
    <message>
        <source>Following</source>
        <translation>Folge ich</translation>
    </message>
    <message>
        <source>Joined</source>
        <translation>Beigetreten</translation>
    </message>
    <message>
        <source>Leave</source>
        <translation>Verlassen</translation>
    </message>
    <message>
        <source>Unfollow</source>
        <translation>Nicht mehr folgen</translation>
    </message>
    <message>
        <source>No communities</source>
        <translation>Keine Communities</translation>
    </message>
    <message>
        <source>Recent</source>
        <translation>Neueste</translation>
    </message>
    <message>
        <source>Active</source>
        <translation>Aktiv</translation>
    </message>
    <message>
        <source>Phone call</source>
        <translation>Telefonanruf</translation>
    </message>
    <message>
        <source>Video call</source>
        <translation>Videoanruf</translation>
    </message>
    <message>
        <source>No calls yet</source>
        <translation>Noch keine Anrufe</translation>
    </message>
    <message>
        <source>New Event</source>
        <translation>Neue Veranstaltung</translation>
    </message>
    <message>
        <source>Event title</source>
        <translation>Titel der Veranstaltung</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Typ</translation>
    </message>
    <message>
        <source>Physical</source>
        <translation>Vor Ort</translation>
    </message>
    <message>
        <source>When</source>
        <translation>Wann</translation>
    </message>
    <message>
        <source>Location</source>
        <translation>Ort</translation>
    </message>
    <message>
        <source>Link</source>
        <translation>Link</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>Adresse</translation>
    </message>
    <message>
        <source>Meeting link (optional)</source>
        <translation>Meeting-Link (optional)</translation>
    </message>
    <message>
        <source>Meeting link</source>
        <translation>Meeting-Link</translation>
    </message>
    <message>
        <source>Where</source>
        <translation>Wo</translation>
    </message>
    <message>
        <source>Tasks</source>
        <translation>Aufgaben</translation>
    </message>
    <message>
        <source>Add a task</source>
        <translation>Aufgabe hinzufügen</translation>
    </message>
    <message>
        <source>No tasks yet</source>
        <translation>Noch keine Aufgaben</translation>
    </message>
    <message>
        <source>No documents</source>
        <translation>Keine Dokumente</translation>
    </message>
    <message>
        <source>Untitled</source>
        <translation>Ohne Titel</translation>
    </message>
    <message>
        <source>Empty document</source>
        <translation>Leeres Dokument</translation>
    </message>
    <message>
        <source>Create a shared document with +.</source>
        <translation>Erstelle ein gemeinsames Dokument mit +.</translation>
    </message>
    <message>
        <source>Notifications</source>
        <translation>Mitteilungen</translation>
    </message>
    <message>
        <source>Theme</source>
        <translation>Design</translation>
    </message>
    <message>
        <source>Accent</source>
        <translation>Akzent</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Sprache</translation>
    </message>
    <message>
        <source>System</source>
        <translation>System</translation>
    </message>
    <message>
        <source>Participants</source>
        <translation>Teilnehmer</translation>
    </message>
    <message>
        <source>Only you are in this conversation now.</source>
        <translation>Jetzt bist nur noch du in diesem Gespräch.</translation>
    </message>
</context>
</TS>

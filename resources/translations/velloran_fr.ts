<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR" sourcelanguage="en">
<context>
    <name>L</name>
    <message>
        <source>Security check</source>
        <translation>Contrôle de sécurité</translation>
    </message>
    <message>
        <source>Code health</source>
        <translation>Santé du code</translation>
    </message>
    <message>
        <source>Server health</source>
        <translation>Santé du serveur</translation>
    </message>
    <message>
        <source>Check for updates…</source>
        <translation>Rechercher les mises à jour…</translation>
    </message>
    <message>
        <source>Check for updates</source>
        <translation>Rechercher les mises à jour</translation>
    </message>
    <message>
        <source>Later</source>
        <translation>Plus tard</translation>
    </message>
    <message>
        <source>Install and relaunch</source>
        <translation>Installer et relancer</translation>
    </message>
    <message>
        <source>Version %@ (build %@) is available.</source>
        <translation>La version %@ (build %@) est disponible.</translation>
    </message>
    <message>
        <source>You&apos;re up to date (build %@).</source>
        <translation>Tu es à jour (build %@).</translation>
    </message>
    <message>
        <source>The app quits, updates itself and reopens — takes a few seconds.</source>
        <translation>L&apos;app se ferme, se met à jour et se rouvre — ça prend quelques secondes.</translation>
    </message>
    <message>
        <source>Could not reach the update server.</source>
        <translation>Impossible de joindre le serveur de mises à jour.</translation>
    </message>
    <message>
        <source>The update could not be installed.</source>
        <translation>La mise à jour n&apos;a pas pu être installée.</translation>
    </message>
    <message>
        <source>The update could not be verified.</source>
        <translation>La mise à jour n&apos;a pas pu être vérifiée.</translation>
    </message>
    <message>
        <source>The update could not be downloaded.</source>
        <translation>La mise à jour n&apos;a pas pu être téléchargée.</translation>
    </message>
    <message>
        <source>1 participant</source>
        <translation>1 participant</translation>
    </message>
    <message>
        <source>participants</source>
        <translation>participants</translation>
    </message>
    <message>
        <source>Mac updated — picking your request back up.</source>
        <translation>Le Mac est à jour — je reprends ta demande.</translation>
    </message>
    <message>
        <source>The app is updating on the Mac — quick pause; I&apos;ll pick your messages back up as soon as it&apos;s relaunched.</source>
        <translation>L&apos;app se met à jour sur le Mac — petite pause, je reprends tes messages dès qu&apos;elle est relancée.</translation>
    </message>
    <message>
        <source>The Mac is offline — I&apos;ll pick your messages back up when it&apos;s back.</source>
        <translation>Le Mac est hors ligne — je reprends tes messages dès qu&apos;il est de retour.</translation>
    </message>
    <message>
        <source>⚠️ The click couldn&apos;t be verified — the Mac didn&apos;t respond. Try again.</source>
        <translation>⚠️ Le clic n&apos;a pas pu être vérifié — le Mac n&apos;a pas répondu. Réessaie.</translation>
    </message>
    <message>
        <source>⚠️ The screenshot didn&apos;t work — the Mac didn&apos;t respond. Try again.</source>
        <translation>⚠️ La capture d&apos;écran n&apos;a pas marché — le Mac n&apos;a pas répondu. Réessaie.</translation>
    </message>
    <message>
        <source>⚠️ The sequence couldn&apos;t be verified — the Mac didn&apos;t respond. Try again.</source>
        <translation>⚠️ La séquence n&apos;a pas pu être vérifiée — le Mac n&apos;a pas répondu. Réessaie.</translation>
    </message>
    <message>
        <source>Reset the context</source>
        <translation>Contexte réinitialisé</translation>
    </message>
    <message>
        <source>Reset the context (kept the recent messages)</source>
        <translation>Contexte réinitialisé (messages récents conservés)</translation>
    </message>
    <message>
        <source>Using Chrome</source>
        <translation>Avec Chrome</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Mettre à jour</translation>
    </message>
    <message>
        <source>Preview</source>
        <translation>Aperçu</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Reset</translation>
    </message>
    <message>
        <source>Accounts</source>
        <translation>Comptes</translation>
    </message>
    <message>
        <source>Add account</source>
        <translation>Ajouter un compte</translation>
    </message>
    <message>
        <source>Add account…</source>
        <translation>Ajouter un compte…</translation>
    </message>
    <message>
        <source>Claude account</source>
        <translation>Compte Claude</translation>
    </message>
    <message>
        <source>No account</source>
        <translation>Aucun compte</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>Compte</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
    <message>
        <source>Account switched.</source>
        <translation>Compte changé.</translation>
    </message>
    <message>
        <source>Start sign-in</source>
        <translation>Lancer la connexion</translation>
    </message>
    <message>
        <source>Switching the account starts a fresh Claude context for this conversation (the visible history stays).</source>
        <translation>Changer de compte démarre un nouveau contexte Claude pour cette conversation (l&apos;historique visible reste).</translation>
    </message>
    <message>
        <source>This conversation runs on its own server: switching moves the account&apos;s credentials to that server.</source>
        <translation>Cette conversation tourne sur son propre serveur : changer de compte déplace les identifiants du compte vers ce serveur.</translation>
    </message>
    <message>
        <source>Add another Claude account to the Mac. It gets its own sign-in and quota, and any conversation can then run on it.</source>
        <translation>Ajoutez un autre compte Claude au Mac. Il a sa propre connexion et son propre quota, et n&apos;importe quelle conversation peut ensuite tourner dessus.</translation>
    </message>
    <message>
        <source>Manage Claude accounts in the AI tab</source>
        <translation>Gérez les comptes Claude dans l&apos;onglet IA</translation>
    </message>
    <message>
        <source>Moving this conversation to another account restarts its Claude context — the visible history stays.</source>
        <translation>Déplacer cette conversation vers un autre compte redémarre son contexte Claude — l&apos;historique visible reste.</translation>
    </message>
    <message>
        <source>Pick a specific account for this conversation</source>
        <translation>Choisissez un compte précis pour cette conversation</translation>
    </message>
    <message>
        <source>Could not switch the account</source>
        <translation>Impossible de changer de compte</translation>
    </message>
    <message>
        <source>Could not export the account from its server</source>
        <translation>Impossible d&apos;exporter le compte depuis son serveur</translation>
    </message>
    <message>
        <source>Could not import the account on the Mac</source>
        <translation>Impossible d&apos;importer le compte sur le Mac</translation>
    </message>
    <message>
        <source>This account isn&apos;t available on the Mac yet — add it first</source>
        <translation>Ce compte n&apos;est pas encore disponible sur le Mac — ajoutez-le d&apos;abord</translation>
    </message>
    <message>
        <source>Could not export this account&apos;s credentials</source>
        <translation>Impossible d&apos;exporter les identifiants de ce compte</translation>
    </message>
    <message>
        <source>The server&apos;s runner did not accept the account</source>
        <translation>Le runner du serveur n&apos;a pas accepté le compte</translation>
    </message>
    <message>
        <source>The machine running this conversation did not move it to %@</source>
        <translation>La machine qui fait tourner cette conversation ne l&apos;a pas déplacée vers %@</translation>
    </message>
    <message>
        <source>Signed in as %@ — you can now assign this account to any conversation.</source>
        <translation>Connecté en tant que %@ — vous pouvez maintenant attribuer ce compte à n&apos;importe quelle conversation.</translation>
    </message>
    <message>
        <source>Using Screenshot</source>
        <translation>Avec capture d&apos;écran</translation>
    </message>
    <message>
        <source>Home</source>
        <translation>Accueil</translation>
    </message>
    <message>
        <source>Timeline</source>
        <translation>Fil d&apos;actualité</translation>
    </message>
    <message>
        <source>Online</source>
        <translation>En ligne</translation>
    </message>
    <message>
        <source>Offline</source>
        <translation>Hors ligne</translation>
    </message>
    <message>
        <source>Server</source>
        <translation>Serveur</translation>
    </message>
    <message>
        <source>Claude client</source>
        <translation>Client Claude</translation>
    </message>
    <message>
        <source>Mac client</source>
        <translation>Client Mac</translation>
    </message>
    <message>
        <source>Move to other Claude account</source>
        <translation>Déplacer vers un autre compte Claude</translation>
    </message>
    <message>
        <source>Local Mac</source>
        <translation>Mac local</translation>
    </message>
    <message>
        <source>Linux server</source>
        <translation>Serveur Linux</translation>
    </message>
    <message>
        <source>Last seen</source>
        <translation>Vu pour la dernière fois</translation>
    </message>
    <message>
        <source>Conversation</source>
        <translation>Conversation</translation>
    </message>
    <message>
        <source>Conversations</source>
        <translation>Conversations</translation>
    </message>
    <message>
        <source>Move to %@</source>
        <translation>Déplacer vers %@</translation>
    </message>
    <message>
        <source>Held on %@</source>
        <translation>Détenu sur %@</translation>
    </message>
    <message>
        <source>%@ keeps this account&apos;s own credentials and quota; conversations you move to it run on it. The client&apos;s main sign-in stays %@.</source>
        <translation>%@ conserve les identifiants et le quota propres de ce compte ; les conversations que vous y déplacez tournent dessus. La connexion principale du client reste %@.</translation>
    </message>
    <message>
        <source>unchanged</source>
        <translation>inchangé</translation>
    </message>
    <message>
        <source>Call</source>
        <translation>Appel</translation>
    </message>
    <message>
        <source>Events</source>
        <translation>Événements</translation>
    </message>
    <message>
        <source>Work</source>
        <translation>Travail</translation>
    </message>
    <message>
        <source>People</source>
        <translation>Personnes</translation>
    </message>
    <message>
        <source>Projects</source>
        <translation>Projets</translation>
    </message>
    <message>
        <source>My profile</source>
        <translation>Mon profil</translation>
    </message>
    <message>
        <source>Profile</source>
        <translation>Profil</translation>
    </message>
    <message>
        <source>Accent colour</source>
        <translation>Couleur d&apos;accent</translation>
    </message>
    <message>
        <source>Sets buttons, links and highlights across the app.</source>
        <translation>Définit les boutons, les liens et les surlignages dans toute l&apos;app.</translation>
    </message>
    <message>
        <source>App settings</source>
        <translation>Réglages de l&apos;app</translation>
    </message>
    <message>
        <source>Microphone unavailable — try again</source>
        <translation>Micro indisponible — réessaie</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Enregistrer</translation>
    </message>
    <message>
        <source>Create</source>
        <translation>Créer</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Supprimer</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Terminé</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Ajouter</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>Modifier</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Copier</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Rechercher</translation>
    </message>
    <message>
        <source>Join</source>
        <translation>Rejoindre</translation>
    </message>
    <message>
        <source>Logout</source>
        <translation>Déconnexion</translation>
    </message>
    <message>
        <source>Post</source>
        <translation>Publier</translation>
    </message>
    <message>
        <source>Like</source>
        <translation>J&apos;aime</translation>
    </message>
    <message>
        <source>Reply</source>
        <translation>Répondre</translation>
    </message>
    <message>
        <source>New post</source>
        <translation>Nouvelle publication</translation>
    </message>
    <message>
        <source>All</source>
        <translation>Tout</translation>
    </message>
    <message>
        <source>Posts</source>
        <translation>Publications</translation>
    </message>
    <message>
        <source>Trips</source>
        <translation>Voyages</translation>
    </message>
    <message>
        <source>Job offer</source>
        <translation>Offre d&apos;emploi</translation>
    </message>
    <message>
        <source>Job offers</source>
        <translation>Offres d&apos;emploi</translation>
    </message>
    <message>
        <source>Role</source>
        <translation>Rôle</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>Description</translation>
    </message>
    <message>
        <source>Share</source>
        <translation>Partager</translation>
    </message>
    <message>
        <source>What&apos;s happening?</source>
        <translation>Quoi de neuf ?</translation>
    </message>
    <message>
        <source>All my communities</source>
        <translation>Toutes mes communautés</translation>
    </message>
    <message>
        <source>All posts</source>
        <translation>Toutes les publications</translation>
    </message>
    <message>
        <source>Filters</source>
        <translation>Filtres</translation>
    </message>
    <message>
        <source>Groups</source>
        <translation>Groupes</translation>
    </message>
    <message>
        <source>Me</source>
        <translation>Moi</translation>
    </message>
    <message>
        <source>On Velloran</source>
        <translation>Sur Velloran</translation>
    </message>
    <message>
        <source>Email</source>
        <translation>E-mail</translation>
    </message>
    <message>
        <source>Phone</source>
        <translation>Téléphone</translation>
    </message>
    <message>
        <source>Follow</source>
        <translation>Suivre</translation>
    </message>
    <message>
        <source>Following</source>
        <translation>Abonné</translation>
    </message>
    <message>
        <source>Joined</source>
        <translation>Rejoint</translation>
    </message>
    <message>
        <source>Leave</source>
        <translation>Quitter</translation>
    </message>
    <message>
        <source>Unfollow</source>
        <translation>Ne plus suivre</translation>
    </message>
    <message>
        <source>No communities</source>
        <translation>Aucune communauté</translation>
    </message>
    <message>
        <source>Recent</source>
        <translation>Récents</translation>
    </message>
    <message>
        <source>Active</source>
        <translation>Actif</translation>
    </message>
    <message>
        <source>Phone call</source>
        <translation>Appel téléphonique</translation>
    </message>
    <message>
        <source>Video call</source>
        <translation>Appel vidéo</translation>
    </message>
    <message>
        <source>No calls yet</source>
        <translation>Aucun appel pour l&apos;instant</translation>
    </message>
    <message>
        <source>New Event</source>
        <translation>Nouvel événement</translation>
    </message>
    <message>
        <source>Event title</source>
        <translation>Titre de l&apos;événement</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>Physical</source>
        <translation>En personne</translation>
    </message>
    <message>
        <source>When</source>
        <translation>Quand</translation>
    </message>
    <message>
        <source>Location</source>
        <translation>Lieu</translation>
    </message>
    <message>
        <source>Link</source>
        <translation>Lien</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>Adresse</translation>
    </message>
    <message>
        <source>Meeting link (optional)</source>
        <translation>Lien de réunion (facultatif)</translation>
    </message>
    <message>
        <source>Meeting link</source>
        <translation>Lien de réunion</translation>
    </message>
    <message>
        <source>Where</source>
        <translation>Où</translation>
    </message>
    <message>
        <source>Tasks</source>
        <translation>Tâches</translation>
    </message>
    <message>
        <source>Add a task</source>
        <translation>Ajouter une tâche</translation>
    </message>
    <message>
        <source>No tasks yet</source>
        <translation>Aucune tâche pour l&apos;instant</translation>
    </message>
    <message>
        <source>No documents</source>
        <translation>Aucun document</translation>
    </message>
    <message>
        <source>Untitled</source>
        <translation>Sans titre</translation>
    </message>
    <message>
        <source>Empty document</source>
        <translation>Document vide</translation>
    </message>
    <message>
        <source>Create a shared document with +.</source>
        <translation>Crée un document partagé avec +.</translation>
    </message>
    <message>
        <source>Notifications</source>
        <translation>Notifications</translation>
    </message>
    <message>
        <source>Theme</source>
        <translation>Thème</translation>
    </message>
    <message>
        <source>Accent</source>
        <translation>Accent</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Langue</translation>
    </message>
    <message>
        <source>System</source>
        <translation>Système</translation>
    </message>
    <message>
        <source>Participants</source>
        <translation>Participants</translation>
    </message>
    <message>
        <source>Only you are in this conversation now.</source>
        <translation>Tu es maintenant seul dans cette conversation.</translation>
    </message>
</context>
</TS>

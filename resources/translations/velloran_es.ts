<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_ES" sourcelanguage="en">
<context>
    <name>L</name>
    <message>
        <source>Security check</source>
        <translation>Control de seguridad</translation>
    </message>
    <message>
        <source>Code health</source>
        <translation>Salud del código</translation>
    </message>
    <message>
        <source>Server health</source>
        <translation>Salud del servidor</translation>
    </message>
    <message>
        <source>Check for updates…</source>
        <translation>Buscar actualizaciones…</translation>
    </message>
    <message>
        <source>Check for updates</source>
        <translation>Buscar actualizaciones</translation>
    </message>
    <message>
        <source>Later</source>
        <translation>Más tarde</translation>
    </message>
    <message>
        <source>Install and relaunch</source>
        <translation>Instalar y reiniciar</translation>
    </message>
    <message>
        <source>Version %@ (build %@) is available.</source>
        <translation>La versión %@ (build %@) está disponible.</translation>
    </message>
    <message>
        <source>You&apos;re up to date (build %@).</source>
        <translation>Estás al día (build %@).</translation>
    </message>
    <message>
        <source>The app quits, updates itself and reopens — takes a few seconds.</source>
        <translation>La app se cierra, se actualiza y se vuelve a abrir — tarda unos segundos.</translation>
    </message>
    <message>
        <source>Could not reach the update server.</source>
        <translation>No se pudo conectar con el servidor de actualizaciones.</translation>
    </message>
    <message>
        <source>The update could not be installed.</source>
        <translation>No se pudo instalar la actualización.</translation>
    </message>
    <message>
        <source>The update could not be verified.</source>
        <translation>No se pudo verificar la actualización.</translation>
    </message>
    <message>
        <source>The update could not be downloaded.</source>
        <translation>No se pudo descargar la actualización.</translation>
    </message>
    <message>
        <source>1 participant</source>
        <translation>1 participante</translation>
    </message>
    <message>
        <source>participants</source>
        <translation>participantes</translation>
    </message>
    <message>
        <source>Mac updated — picking your request back up.</source>
        <translation>El Mac está actualizado — retomo tu solicitud.</translation>
    </message>
    <message>
        <source>The app is updating on the Mac — quick pause; I&apos;ll pick your messages back up as soon as it&apos;s relaunched.</source>
        <translation>La app se está actualizando en el Mac — pequeña pausa, retomo tus mensajes en cuanto se reinicie.</translation>
    </message>
    <message>
        <source>The Mac is offline — I&apos;ll pick your messages back up when it&apos;s back.</source>
        <translation>El Mac está desconectado — retomo tus mensajes en cuanto vuelva.</translation>
    </message>
    <message>
        <source>⚠️ The click couldn&apos;t be verified — the Mac didn&apos;t respond. Try again.</source>
        <translation>⚠️ No se pudo verificar el clic — el Mac no respondió. Inténtalo de nuevo.</translation>
    </message>
    <message>
        <source>⚠️ The screenshot didn&apos;t work — the Mac didn&apos;t respond. Try again.</source>
        <translation>⚠️ La captura de pantalla no funcionó — el Mac no respondió. Inténtalo de nuevo.</translation>
    </message>
    <message>
        <source>⚠️ The sequence couldn&apos;t be verified — the Mac didn&apos;t respond. Try again.</source>
        <translation>⚠️ No se pudo verificar la secuencia — el Mac no respondió. Inténtalo de nuevo.</translation>
    </message>
    <message>
        <source>Reset the context</source>
        <translation>Contexto restablecido</translation>
    </message>
    <message>
        <source>Reset the context (kept the recent messages)</source>
        <translation>Contexto restablecido (mensajes recientes conservados)</translation>
    </message>
    <message>
        <source>Using Chrome</source>
        <translation>Con Chrome</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Actualizar</translation>
    </message>
    <message>
        <source>Preview</source>
        <translation>Vista previa</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Reset</translation>
    </message>
    <message>
        <source>Accounts</source>
        <translation>Cuentas</translation>
    </message>
    <message>
        <source>Add account</source>
        <translation>Añadir cuenta</translation>
    </message>
    <message>
        <source>Add account…</source>
        <translation>Añadir cuenta…</translation>
    </message>
    <message>
        <source>Claude account</source>
        <translation>Cuenta de Claude</translation>
    </message>
    <message>
        <source>No account</source>
        <translation>Sin cuenta</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>Cuenta</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Cerrar</translation>
    </message>
    <message>
        <source>Account switched.</source>
        <translation>Cuenta cambiada.</translation>
    </message>
    <message>
        <source>Start sign-in</source>
        <translation>Iniciar sesión</translation>
    </message>
    <message>
        <source>Switching the account starts a fresh Claude context for this conversation (the visible history stays).</source>
        <translation>Cambiar de cuenta inicia un contexto de Claude nuevo para esta conversación (el historial visible se mantiene).</translation>
    </message>
    <message>
        <source>This conversation runs on its own server: switching moves the account&apos;s credentials to that server.</source>
        <translation>Esta conversación se ejecuta en su propio servidor: al cambiar, las credenciales de la cuenta se mueven a ese servidor.</translation>
    </message>
    <message>
        <source>Add another Claude account to the Mac. It gets its own sign-in and quota, and any conversation can then run on it.</source>
        <translation>Añade otra cuenta de Claude al Mac. Tiene su propio inicio de sesión y su propia cuota, y cualquier conversación puede ejecutarse con ella.</translation>
    </message>
    <message>
        <source>Manage Claude accounts in the AI tab</source>
        <translation>Gestiona las cuentas de Claude en la pestaña IA</translation>
    </message>
    <message>
        <source>Moving this conversation to another account restarts its Claude context — the visible history stays.</source>
        <translation>Mover esta conversación a otra cuenta reinicia su contexto de Claude — el historial visible se mantiene.</translation>
    </message>
    <message>
        <source>Pick a specific account for this conversation</source>
        <translation>Elige una cuenta concreta para esta conversación</translation>
    </message>
    <message>
        <source>Could not switch the account</source>
        <translation>No se pudo cambiar la cuenta</translation>
    </message>
    <message>
        <source>Could not export the account from its server</source>
        <translation>No se pudo exportar la cuenta desde su servidor</translation>
    </message>
    <message>
        <source>Could not import the account on the Mac</source>
        <translation>No se pudo importar la cuenta en el Mac</translation>
    </message>
    <message>
        <source>This account isn&apos;t available on the Mac yet — add it first</source>
        <translation>Esta cuenta aún no está disponible en el Mac — añádela primero</translation>
    </message>
    <message>
        <source>Could not export this account&apos;s credentials</source>
        <translation>No se pudieron exportar las credenciales de esta cuenta</translation>
    </message>
    <message>
        <source>The server&apos;s runner did not accept the account</source>
        <translation>El runner del servidor no aceptó la cuenta</translation>
    </message>
    <message>
        <source>The machine running this conversation did not move it to %@</source>
        <translation>La máquina que ejecuta esta conversación no la movió a %@</translation>
    </message>
    <message>
        <source>Signed in as %@ — you can now assign this account to any conversation.</source>
        <translation>Sesión iniciada como %@ — ya puedes asignar esta cuenta a cualquier conversación.</translation>
    </message>
    <message>
        <source>Using Screenshot</source>
        <translation>Con captura de pantalla</translation>
    </message>
    <message>
        <source>Home</source>
        <translation>Inicio</translation>
    </message>
    <message>
        <source>Timeline</source>
        <translation>Cronología</translation>
    </message>
    <message>
        <source>Online</source>
        <translation>En línea</translation>
    </message>
    <message>
        <source>Offline</source>
        <translation>Desconectado</translation>
    </message>
    <message>
        <source>Server</source>
        <translation>Servidor</translation>
    </message>
    <message>
        <source>Claude client</source>
        <translation>Cliente de Claude</translation>
    </message>
    <message>
        <source>Mac client</source>
        <translation>Cliente Mac</translation>
    </message>
    <message>
        <source>Move to other Claude account</source>
        <translation>Mover a otra cuenta de Claude</translation>
    </message>
    <message>
        <source>Local Mac</source>
        <translation>Mac local</translation>
    </message>
    <message>
        <source>Linux server</source>
        <translation>Servidor Linux</translation>
    </message>
    <message>
        <source>Last seen</source>
        <translation>Última vez</translation>
    </message>
    <message>
        <source>Conversation</source>
        <translation>Conversación</translation>
    </message>
    <message>
        <source>Conversations</source>
        <translation>Conversaciones</translation>
    </message>
    <message>
        <source>Move to %@</source>
        <translation>Mover a %@</translation>
    </message>
    <message>
        <source>Held on %@</source>
        <translation>Guardada en %@</translation>
    </message>
    <message>
        <source>%@ keeps this account&apos;s own credentials and quota; conversations you move to it run on it. The client&apos;s main sign-in stays %@.</source>
        <translation>%@ guarda las credenciales y la cuota propias de esta cuenta; las conversaciones que muevas a ella se ejecutan con ella. La sesión principal del cliente sigue siendo %@.</translation>
    </message>
    <message>
        <source>unchanged</source>
        <translation>sin cambios</translation>
    </message>
    <message>
        <source>Call</source>
        <translation>Llamada</translation>
    </message>
    <message>
        <source>Events</source>
        <translation>Eventos</translation>
    </message>
    <message>
        <source>Work</source>
        <translation>Trabajo</translation>
    </message>
    <message>
        <source>People</source>
        <translation>Personas</translation>
    </message>
    <message>
        <source>Projects</source>
        <translation>Proyectos</translation>
    </message>
    <message>
        <source>My profile</source>
        <translation>Mi perfil</translation>
    </message>
    <message>
        <source>Profile</source>
        <translation>Perfil</translation>
    </message>
    <message>
        <source>Accent colour</source>
        <translation>Color de acento</translation>
    </message>
    <message>
        <source>Sets buttons, links and highlights across the app.</source>
        <translation>Define los botones, los enlaces y los resaltados en toda la app.</translation>
    </message>
    <message>
        <source>App settings</source>
        <translation>Ajustes de la app</translation>
    </message>
    <message>
        <source>Microphone unavailable — try again</source>
        <translation>Micrófono no disponible — inténtalo de nuevo</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Guardar</translation>
    </message>
    <message>
        <source>Create</source>
        <translation>Crear</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Eliminar</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Listo</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Añadir</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>Editar</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Copiar</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Buscar</translation>
    </message>
    <message>
        <source>Join</source>
        <translation>Unirse</translation>
    </message>
    <message>
        <source>Logout</source>
        <translation>Cerrar sesión</translation>
    </message>
    <message>
        <source>Post</source>
        <translation>Publicar</translation>
    </message>
    <message>
        <source>Like</source>
        <translation>Me gusta</translation>
    </message>
    <message>
        <source>Reply</source>
        <translation>Responder</translation>
    </message>
    <message>
        <source>New post</source>
        <translation>Nueva publicación</translation>
    </message>
    <message>
        <source>All</source>
        <translation>Todo</translation>
    </message>
    <message>
        <source>Posts</source>
        <translation>Publicaciones</translation>
    </message>
    <message>
        <source>Trips</source>
        <translation>Viajes</translation>
    </message>
    <message>
        <source>Job offer</source>
        <translation>Oferta de empleo</translation>
    </message>
    <message>
        <source>Job offers</source>
        <translation>Ofertas de empleo</translation>
    </message>
    <message>
        <source>Role</source>
        <translation>Rol</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>Descripción</translation>
    </message>
    <message>
        <source>Share</source>
        <translation>Compartir</translation>
    </message>
    <message>
        <source>What&apos;s happening?</source>
        <translation>¿Qué está pasando?</translation>
    </message>
    <message>
        <source>All my communities</source>
        <translation>Todas mis comunidades</translation>
    </message>
    <message>
        <source>All posts</source>
        <translation>Todas las publicaciones</translation>
    </message>
    <message>
        <source>Filters</source>
        <translation>Filtros</translation>
    </message>
    <message>
        <source>Groups</source>
        <translation>Grupos</translation>
    </message>
    <message>
        <source>Me</source>
        <translation>Yo</translation>
    </message>
    <message>
        <source>On Velloran</source>
        <translation>En Velloran</translation>
    </message>
    <message>
        <source>Email</source>
        <translation>Correo electrónico</translation>
    </message>
    <message>
        <source>Phone</source>
        <translation>Teléfono</translation>
    </message>
    <message>
        <source>Follow</source>
        <translation>Seguir</translation>
    </message>
    <message>
        <source>Following</source>
        <translation>Siguiendo</translation>
    </message>
    <message>
        <source>Joined</source>
        <translation>Unido</translation>
    </message>
    <message>
        <source>Leave</source>
        <translation>Salir</translation>
    </message>
    <message>
        <source>Unfollow</source>
        <translation>Dejar de seguir</translation>
    </message>
    <message>
        <source>No communities</source>
        <translation>Sin comunidades</translation>
    </message>
    <message>
        <source>Recent</source>
        <translation>Recientes</translation>
    </message>
    <message>
        <source>Active</source>
        <translation>Activo</translation>
    </message>
    <message>
        <source>Phone call</source>
        <translation>Llamada telefónica</translation>
    </message>
    <message>
        <source>Video call</source>
        <translation>Videollamada</translation>
    </message>
    <message>
        <source>No calls yet</source>
        <translation>Aún no hay llamadas</translation>
    </message>
    <message>
        <source>New Event</source>
        <translation>Nuevo evento</translation>
    </message>
    <message>
        <source>Event title</source>
        <translation>Título del evento</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Tipo</translation>
    </message>
    <message>
        <source>Physical</source>
        <translation>Presencial</translation>
    </message>
    <message>
        <source>When</source>
        <translation>Cuándo</translation>
    </message>
    <message>
        <source>Location</source>
        <translation>Ubicación</translation>
    </message>
    <message>
        <source>Link</source>
        <translation>Enlace</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>Dirección</translation>
    </message>
    <message>
        <source>Meeting link (optional)</source>
        <translation>Enlace de la reunión (opcional)</translation>
    </message>
    <message>
        <source>Meeting link</source>
        <translation>Enlace de la reunión</translation>
    </message>
    <message>
        <source>Where</source>
        <translation>Dónde</translation>
    </message>
    <message>
        <source>Tasks</source>
        <translation>Tareas</translation>
    </message>
    <message>
        <source>Add a task</source>
        <translation>Añadir una tarea</translation>
    </message>
    <message>
        <source>No tasks yet</source>
        <translation>Aún no hay tareas</translation>
    </message>
    <message>
        <source>No documents</source>
        <translation>Sin documentos</translation>
    </message>
    <message>
        <source>Untitled</source>
        <translation>Sin título</translation>
    </message>
    <message>
        <source>Empty document</source>
        <translation>Documento vacío</translation>
    </message>
    <message>
        <source>Create a shared document with +.</source>
        <translation>Crea un documento compartido con +.</translation>
    </message>
    <message>
        <source>Notifications</source>
        <translation>Notificaciones</translation>
    </message>
    <message>
        <source>Theme</source>
        <translation>Tema</translation>
    </message>
    <message>
        <source>Accent</source>
        <translation>Acento</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Idioma</translation>
    </message>
    <message>
        <source>System</source>
        <translation>Sistema</translation>
    </message>
    <message>
        <source>Participants</source>
        <translation>Participantes</translation>
    </message>
    <message>
        <source>Only you are in this conversation now.</source>
        <translation>Ahora solo estás tú en esta conversación.</translation>
    </message>
</context>
</TS>

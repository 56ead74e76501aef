// Every card kind the page draws registers itself here.
import '../cards/browser/browser_kind';
import '../cards/databases/database_kind';
import '../cards/notes/note_kind';
import '../cards/chats/chat_kind';
import '../cards/api/api_kind';
import '../cards/schedules/schedule_kind';
import '../cards/logs/log_kind';
import '../cards/dockers/docker_kind';
import '../cards/folders/folder_kind';
import '../cards/codes/code_kind';

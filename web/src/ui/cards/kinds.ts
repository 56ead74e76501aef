// Every card kind the page draws registers itself here.
import './browser/browser_kind';
import './databases/database_kind';
import './notes/note_kind';
import './chats/chat_kind';
import './api/api_kind';
import './schedules/schedule_kind';
import './logs/log_kind';
import './dockers/docker_kind';
import './folders/folder_kind';
import './codes/code_kind';

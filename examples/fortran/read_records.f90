! Reads a record file of the wavamp family with gfortran.
!
!   read_records FILE
!
! The files are gfortran's sequential unformatted files: each record is a
! label record of 8 integer(8) words and a data record. The byte order is
! gfortran's, set as for the programs of the chain by GFORTRAN_CONVERT_UNIT
! (big_endian for big-endian files). Prints each record as one line of its
! label, then a line of its values for densities 0 and 1; packed records
! (density 2 and above) are named, not decoded.
program read_records
  implicit none
  integer(8) :: label(8)
  real(8), allocatable :: values(:)
  character(len=4) :: kind, name
  character(len=1024) :: path
  integer :: u, ios
  integer(8) :: nwds, npack

  call get_command_argument(1, path)
  open (newunit=u, file=trim(path), form='unformatted', access='sequential', &
        status='old', action='read')
  do
    read (u, iostat=ios) label
    if (ios /= 0) exit
    kind = word(label(1))
    name = word(label(3))
    write (*, '(a,1x,i0,1x,a,5(1x,i0))') trim(kind), label(2), trim(name), label(4:8)
    nwds = label(5)*label(6)
    if (kind == 'FOUR' .or. kind == 'SPEC') nwds = 2*nwds
    npack = abs(label(8))
    if (kind == 'LABL' .or. kind == 'CHAR') then
      read (u)
      write (*, '(a)') 'text: (not shown)'
    else if (npack <= 1) then ! word 8 first: only densities 0 and 1 are plain doubles
      allocate (values(nwds))
      read (u) values
      write (*, '(*(1x,es24.16e3))') values
      deallocate (values)
    else
      read (u)
      write (*, '(a,i0,a)') 'packed at density ', npack, ': not decoded here'
    end if
  end do
  close (u)

contains

  ! A character word read as an integer(8): its characters are the
  ! integer's bytes, most significant first (on any host, in either byte
  ! order of the file).
  function word(v) result(s)
    integer(8), intent(in) :: v
    character(len=4) :: s
    integer :: i
    do i = 1, 4
      s(i:i) = achar(int(ibits(v, 8*(8 - i), 8)))
    end do
  end function word

end program read_records
